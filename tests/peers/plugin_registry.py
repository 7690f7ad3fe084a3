#!/usr/bin/python3
"""A plug-in registry over TLS on 127.0.0.1, and the same site over plain http, for tests.

    plugin_registry.py WORKDIR

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port and over plain HTTP on another; the first line
of output is "<https port> <http port>". The tests write the feed and the archives into the site.

Besides the files: /status/<code> answers that status with an empty body; /broken/<n> promises
n + 100 bytes, sends n and closes; /redirect/<n>/<path> redirects n times before it sends /<path>;
/to-http/<path> redirects to /<path> on the plain http port; /held/<path> sends nothing while
WORKDIR/held exists (until the client hangs up), else /<path>; /oversize/<n> sends n zero bytes
with their length declared, /unsized/<n> the same without a declared length (the end is the close).
Every request is appended to WORKDIR/requests.log as "<scheme> <path>".
"""
import sys

from registry_site import RegistryHandler, serve_pair


class Handler(RegistryHandler):
    def do_GET(self):
        self.log_request_line(f"{self.scheme} {self.path}")
        parts = self.path.split("/")
        if self.answer_status(parts) or self.answer_redirects(parts) or self.answer_held(parts):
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
        super().do_GET()


def main():
    serve_pair(Handler, sys.argv[1])


if __name__ == "__main__":
    main()
