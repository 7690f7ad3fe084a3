#!/usr/bin/python3
"""A plug-in registry over TLS on 127.0.0.1, and the same site over plain http, for tests.

    plugin_registry.py WORKDIR

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port and over plain HTTP on another; the first line
of output is "<https port> <http port>". The tests write the feed and the archives into the site.

Besides the files: /status/<code> answers that status with an empty body; /broken/<n> promises
n + 100 bytes, sends n and closes; /redirect/<n>/<path> redirects n times before it sends /<path>;
/to-http/<path> redirects to /<path> on the plain http port; /oversize/<n> sends n zero bytes with
their length declared, /unsized/<n> the same without a declared length (the end is the close).
Every request is appended to WORKDIR/requests.log as "<scheme> <path>".
"""
import http.server
import os
import ssl
import sys
import threading
from functools import partial

from throwaway_ca import make_certificates


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None
    scheme = "https"
    http_port = 0

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with open(self.log_path, "a") as log:
            log.write(f"{self.scheme} {self.path}\n")
        parts = self.path.split("/")
        if len(parts) == 3 and parts[1] == "status" and parts[2].isdigit():
            self.send_response(int(parts[2]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if len(parts) == 3 and parts[1] == "broken" and parts[2].isdigit():
            n = int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n + 100))
            self.end_headers()
            self.wfile.write(b"x" * n)
            self.wfile.flush()
            self.close_connection = True
            return
        if len(parts) >= 4 and parts[1] == "redirect" and parts[2].isdigit():
            n = int(parts[2])
            rest = "/".join(parts[3:])
            self.redirect(f"/redirect/{n - 1}/{rest}" if n > 1 else f"/{rest}")
            return
        if len(parts) == 3 and parts[1] in ("oversize", "unsized") and parts[2].isdigit():
            n = int(parts[2])
            self.send_response(200)
            if parts[1] == "oversize":
                self.send_header("Content-Length", str(n))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            chunk = b"\0" * 65536
            while n > 0:
                self.wfile.write(chunk[:min(n, len(chunk))])
                n -= min(n, len(chunk))
            self.wfile.flush()
            return
        if len(parts) >= 3 and parts[1] == "to-http":
            self.redirect(f"http://127.0.0.1:{self.http_port}/" + "/".join(parts[2:]))
            return
        super().do_GET()


def main():
    work = os.path.abspath(sys.argv[1])
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    cert, key = make_certificates(work)
    log_path = os.path.join(work, "requests.log")

    class Secure(Handler):
        pass

    class Plain(Handler):
        pass

    Secure.log_path = Plain.log_path = log_path
    Plain.scheme = "http"
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Plain, directory=site))
    Secure.http_port = plain.server_address[1]
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Secure, directory=site))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    port = secure.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(port, Secure.http_port, flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
