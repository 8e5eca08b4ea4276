#!/usr/bin/python3
"""Serves files on 127.0.0.1 with "Access-Control-Allow-Origin: *", for the browser tests: the
content network of the page scripts, or a few chosen files.

Usage: file_peer.py [--npm NODE_MODULES_FOLDER] [URL_PATH=FILE ...] [--flip-byte]

With --npm, "/{package}@{version}/{path}" is served from NODE_MODULES_FOLDER/{package}/{path}
(the layout of an npm install; the version in the address is not checked). Each URL_PATH=FILE
serves FILE at exactly URL_PATH. With --flip-byte every file is served with its seventh byte
changed to upper case ("h" of the licence comment of a minified script: the script still runs,
but its digest differs).

Prints the port on the first line, then one line per request: the path asked for.
"""

import mimetypes
import os
import re
import sys

from loopback import QuietHandler, serve

ARGS = sys.argv[1:]
FLIP = "--flip-byte" in ARGS
NPM_ROOT = os.path.realpath(ARGS[ARGS.index("--npm") + 1]) if "--npm" in ARGS else None
ROUTES = dict(arg.split("=", 1) for arg in ARGS if "=" in arg and not arg.startswith("--"))
NPM_ADDRESS = re.compile(r"^/((?:@[^/]+/)?[^/@]+)@[^/]+/(.+)$")


def file_for(address):
    """The file served at `address`, or None."""
    if address in ROUTES:
        return ROUTES[address]
    match = NPM_ADDRESS.match(address) if NPM_ROOT else None
    if match:
        path = os.path.realpath(os.path.join(NPM_ROOT, match.group(1), match.group(2)))
        if path.startswith(NPM_ROOT + os.sep) and os.path.isfile(path):
            return path
    return None


class Handler(QuietHandler):

    def do_GET(self):
        self.print_line(self.path)
        path = file_for(self.path.split("?", 1)[0])
        if path is None:
            self.reply(404, b"not found", "text/plain", cors=True)
            return
        with open(path, "rb") as f:
            body = bytearray(f.read())
        if FLIP and len(body) > 6:
            body[6] = body[6] ^ 0x20
        kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
        if path.endswith(".js"):
            kind = "application/javascript; charset=utf-8"
        self.reply(200, bytes(body), kind, cors=True)


if __name__ == "__main__":
    serve(Handler)
