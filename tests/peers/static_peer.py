#!/usr/bin/python3
"""Serves files on 127.0.0.1 with "Access-Control-Allow-Origin: *", for the tests.

Usage: static_peer.py URL_PATH=FILE [URL_PATH=FILE ...] [--flip-byte]

Prints the port on the first line, then one line per request: the path asked for.
With --flip-byte every file is served with its seventh byte changed to upper case ("h" of the
licence comment of a minified script: the script still runs, but its digest differs).
"""

import sys

from loopback import QuietHandler, serve

FLIP = "--flip-byte" in sys.argv
ROUTES = dict(arg.split("=", 1) for arg in sys.argv[1:] if not arg.startswith("--"))


class Handler(QuietHandler):

    def do_GET(self):
        self.print_line(self.path)
        path = ROUTES.get(self.path.split("?", 1)[0])
        if path is None:
            body, status = b"not found", 404
        else:
            with open(path, "rb") as f:
                body = bytearray(f.read())
            if FLIP and len(body) > 6:
                body[6] = body[6] ^ 0x20
            body, status = bytes(body), 200
        self.reply(status, body, "application/javascript; charset=utf-8", cors=True)


if __name__ == "__main__":
    serve(Handler)
