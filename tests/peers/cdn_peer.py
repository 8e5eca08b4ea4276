#!/usr/bin/python3
"""A stand-in for the content network that serves page scripts, for the browser tests.

Usage: cdn_peer.py NODE_MODULES_FOLDER

Listens on 127.0.0.1 on a free port and prints that port on the first line of its output.
Serves "/{package}@{version}/{path}" from NODE_MODULES_FOLDER/{package}/{path} (the layout of
an npm install), with Access-Control-Allow-Origin so that pages can check the files'
integrity. The version in the address is not checked. Prints one line per request.
"""

import mimetypes
import os
import re
import sys

from loopback import QuietHandler, serve

ROOT = os.path.realpath(sys.argv[1])
ADDRESS = re.compile(r"^/((?:@[^/]+/)?[^/@]+)@[^/]+/(.+)$")


class Handler(QuietHandler):

    def do_GET(self):
        self.print_line(self.path)
        match = ADDRESS.match(self.path.split("?", 1)[0])
        body, status, kind = b"not found", 404, "text/plain"
        if match:
            path = os.path.realpath(os.path.join(ROOT, match.group(1), match.group(2)))
            if path.startswith(ROOT + os.sep) and os.path.isfile(path):
                with open(path, "rb") as f:
                    body = f.read()
                status = 200
                kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
        self.reply(status, body, kind, cors=True)


if __name__ == "__main__":
    serve(Handler)
