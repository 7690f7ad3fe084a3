#!/usr/bin/python3
"""Collects what the page reports and tells it the test's next step. Every POST body becomes one
line of the given file, after the collector's clock in seconds. GET answers the content of the
file named like the report file plus ".step" (the test writes "NUMBER NAME" there), or "0" while
there is none. Prints the port it listens on (127.0.0.1 only)."""
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        with open(sys.argv[1], "ab") as out:
            stamp = ("%.1f " % time.monotonic()).encode()
            out.write(stamp + body.replace(b"\n", b" ") + b"\n")
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def do_GET(self):
        try:
            with open(sys.argv[1] + ".step", "rb") as step:
                body = step.read().strip() or b"0"
        except FileNotFoundError:
            body = b"0"
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
