#!/usr/bin/python3
"""Collects what the page reports: every POST body becomes one line of the given file, after
the collector's clock in seconds. GET answers the phase of the window test: "0" (wait) until
the file named like the report file plus ".go" exists, then "2" once the page has reported
"restarting", else "1"; "3" once the file named like the report file plus ".close" exists (the page's own storage may not reach the disk before the
process replaces itself). Prints the port it listens on (127.0.0.1 only)."""
import os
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
        if not os.path.exists(sys.argv[1] + ".go"):
            self.answer(b"0")  # the test is still looking at the window: wait
            return
        try:
            with open(sys.argv[1], "rb") as reports:
                restarted = b'"name":"restarting"' in reports.read()
        except FileNotFoundError:
            restarted = False
        if os.path.exists(sys.argv[1] + ".close"):
            self.answer(b"3")  # the test has looked at the hidden window: close for good
            return
        self.answer(b"2" if restarted else b"1")

    def answer(self, body):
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
