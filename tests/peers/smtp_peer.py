#!/usr/bin/python3
"""An SMTP server over implicit TLS with login, for the tests (aiosmtpd).

Usage: smtp_peer.py MODE CERT KEY USER PASSWORD

Listens on 127.0.0.1 on a free port and prints that port on the first line of its output.
Then prints one JSON line per event:
  {"event": "connect"}                         a client connected
  {"event": "auth", "user": ..., "ok": bool}   a login attempt (the password is not printed)
  {"event": "message", "mail_from": ..., "rcpt_tos": [...], "headers": {...},
   "subject": <decoded>, "reply_to": <decoded>, "body": <decoded text>}

MODE:
  tls    TLS from the first byte with CERT/KEY, then SMTP with AUTH PLAIN/LOGIN
  hang   accepts connections and never says anything (no TLS handshake, no greeting)
  mute   completes the TLS handshake and never sends the greeting
"""

import asyncio
import email
import email.header
import email.policy
import json
import socket
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult

MODE, CERT, KEY, USER, PASSWORD = sys.argv[1:6]
_lock = threading.Lock()


def emit(obj):
    with _lock:
        print(json.dumps(obj), flush=True)


def decoded(value):
    if value is None:
        return None
    return str(email.header.make_header(email.header.decode_header(value)))


class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        payload = msg.get_payload(decode=True) or b""
        emit({
            "event": "message",
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "headers": {k: v for k, v in msg.items()},
            "subject": decoded(msg.get("Subject")),
            "reply_to": decoded(msg.get("Reply-To")),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "body": payload.decode(msg.get_content_charset() or "ascii"),
            "raw_max_line": max(len(line) for line in raw.split(b"\r\n")),
        })
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    user = auth_data.login.decode() if isinstance(auth_data.login, bytes) else auth_data.login
    password = auth_data.password.decode() if isinstance(auth_data.password, bytes) else auth_data.password
    ok = user == USER and password == PASSWORD
    emit({"event": "auth", "user": user, "ok": ok})
    return AuthResult(success=ok, handled=False)


class CountingSMTP(SMTP):
    def connection_made(self, transport):
        emit({"event": "connect"})
        super().connection_made(transport)


async def serve_tls():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: CountingSMTP(Handler(), authenticator=authenticator, auth_require_tls=False,
                             hostname="peer.test"),
        "127.0.0.1", 0, ssl=ctx)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


class Mute(asyncio.Protocol):
    def connection_made(self, transport):
        emit({"event": "connect"})
        self.transport = transport


async def serve_quiet(tls):
    ctx = None
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(CERT, KEY)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(Mute, "127.0.0.1", 0, ssl=ctx)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    if MODE == "tls":
        asyncio.run(serve_tls())
    elif MODE == "mute":
        asyncio.run(serve_quiet(True))
    elif MODE == "hang":
        asyncio.run(serve_quiet(False))
    else:
        sys.exit("unknown mode " + MODE)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
