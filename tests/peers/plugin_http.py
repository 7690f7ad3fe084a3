"""A small HTTP peer on 127.0.0.1 for the plug-ins' http functions.

GET /ok answers "hello"; GET /missing answers 404 with the body "gone"; POST /echo answers the
request's Content-Type, a line feed and the body exactly as received.
    /usr/bin/python3 plugin_http.py PORT
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/ok":
            self.answer(200, b"hello")
        else:
            self.answer(404, b"gone")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.answer(200, (self.headers.get("Content-Type", "") + "\n").encode() + body)


http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
