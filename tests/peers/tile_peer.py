#!/usr/bin/python3
"""A stand-in for the map tile server, for the tests and the screenshots.

Usage: tile_peer.py MODE [DELAY_SECONDS]

Listens on 127.0.0.1 on a free port and prints that port on the first line of its output.
Then, for every request, prints one JSON line {"path": ..., "headers": {...}} before
answering according to MODE:

  ok       200, a 256 x 256 PNG tile whose colour follows its column and row
  error    503, an error page
  missing  404, an error page
  garbage  200 with an image content type, a body that is not an image
  slow     waits DELAY_SECONDS (default 3), then answers as "ok"
  hang     accepts the request and never answers

Paths other than /{z}/{x}/{y}.png get 404.
"""

import re
import struct
import sys
import time
import zlib

from loopback import QuietHandler, serve

MODE = sys.argv[1] if len(sys.argv) > 1 else "ok"
DELAY = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
TILE_PATH = re.compile(r"^/(\d+)/(\d+)/(\d+)\.png$")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def tile_png(z, x, y):
    """A pale land-coloured tile with a darker grid line on its west and north edges."""
    base = (224 - (x * 7) % 24, 236 - (y * 5) % 20, 214 - ((x + y) * 3) % 18)
    edge = (150, 170, 190)
    rows = []
    for j in range(256):
        if j == 0:
            row = bytes(edge) * 256
        else:
            row = bytes(edge) + bytes(base) * 255
        rows.append(b"\x00" + row)
    raw = b"".join(rows)
    header = struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 6))
            + png_chunk(b"IEND", b""))


class Handler(QuietHandler):

    def do_GET(self):
        self.record()
        if MODE == "hang":
            time.sleep(600)
            return
        if MODE == "slow":
            time.sleep(DELAY)
        match = TILE_PATH.match(self.path)
        status, body, kind = 200, b"", "image/png"
        if not match or MODE == "missing":
            status, body, kind = 404, b"<html>Not Found</html>", "text/html"
        elif MODE == "error":
            status, body, kind = 503, b"<html>Service Unavailable</html>", "text/html"
        elif MODE == "garbage":
            body = b"<html>Bienvenue sur le portail Wi-Fi</html>"
        else:
            body = tile_png(*(int(g) for g in match.groups()))
        self.reply(status, body, kind)


if __name__ == "__main__":
    serve(Handler)
