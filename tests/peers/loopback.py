"""What the HTTP stand-ins of the tests share: a quiet request handler that can record each
request on its own output line and answer with a body, and a server on a free loopback port
whose number is the first line printed."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_print_lock = threading.Lock()


class QuietHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def print_line(self, text):
        with _print_lock:
            print(text, flush=True)

    def record(self):
        """One JSON line {"path": ..., "headers": {...}} for this request."""
        self.print_line(json.dumps({"path": self.path, "headers": dict(self.headers.items())}))

    def reply(self, status, body, kind, cors=False):
        try:
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            if cors:
                self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def serve(handler):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
