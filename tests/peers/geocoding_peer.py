#!/usr/bin/python3
"""A stand-in for the geocoding search service, for the tests.

Usage: geocoding_peer.py MODE [LAT LON]

Listens on 127.0.0.1 on a free port and prints that port on the first line of its output.
Then, for every request, prints one JSON line {"path": ..., "headers": {...}} with the path
and query exactly as received, before answering according to MODE:

  ok       200, a list with one place at LAT, LON (texts)
  error    503, an error page
  empty    200, an empty list
  garbage  200, a body that is not JSON
  object   200, a JSON object instead of a list
  nolat    200, a list whose first place has no "lat"
  badutf8  200, the "ok" answer with an invalid UTF-8 byte in a field that is not read
  hang     accepts the request and never answers
"""

import json
import sys
import time

from loopback import QuietHandler, serve

MODE = sys.argv[1] if len(sys.argv) > 1 else "ok"
LAT = sys.argv[2] if len(sys.argv) > 2 else "49.0436"
LON = sys.argv[3] if len(sys.argv) > 3 else "3.9571"


def place_list(extra=b""):
    body = json.dumps([{"place_id": 1, "lat": LAT, "lon": LON,
                        "display_name": "Place", "address": {"country": "France"}}]).encode()
    if extra:
        body = body[:-2] + b', "note": "' + extra + b'"}]'
    return body


class Handler(QuietHandler):

    def do_GET(self):
        self.record()
        if MODE == "hang":
            time.sleep(600)
            return
        status, body, kind = 200, b"", "application/json"
        if MODE == "ok":
            body = place_list()
        elif MODE == "error":
            status, body, kind = 503, b"<html>Service Unavailable</html>", "text/html"
        elif MODE == "empty":
            body = b"[]"
        elif MODE == "garbage":
            body, kind = b"<html>\x00 not json {[", "text/html"
        elif MODE == "object":
            body = json.dumps({"lat": LAT, "lon": LON}).encode()
        elif MODE == "nolat":
            body = json.dumps([{"lon": LON}]).encode()
        elif MODE == "badutf8":
            body = place_list(b"\xff\xfe")
        self.reply(status, body, kind)


if __name__ == "__main__":
    serve(Handler)
