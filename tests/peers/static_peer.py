#!/usr/bin/python3
"""Serves files on 127.0.0.1 with "Access-Control-Allow-Origin: *", for the tests.

Usage: static_peer.py URL_PATH=FILE [URL_PATH=FILE ...] [--flip-byte]

Prints the port on the first line, then one line per request: the path asked for.
With --flip-byte every file is served with its seventh byte changed to upper case ("h" of the
licence comment of a minified script: the script still runs, but its digest differs).
"""

import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FLIP = "--flip-byte" in sys.argv
ROUTES = dict(arg.split("=", 1) for arg in sys.argv[1:] if not arg.startswith("--"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print(self.path, flush=True)
        path = ROUTES.get(self.path.split("?", 1)[0])
        if path is None:
            body, status = b"not found", 404
        else:
            with open(path, "rb") as f:
                body = bytearray(f.read())
            if FLIP and len(body) > 6:
                body[6] = body[6] ^ 0x20
            body, status = bytes(body), 200
        self.send_response(status)
        self.send_header("Content-Type", "application/javascript; charset=utf-8")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
