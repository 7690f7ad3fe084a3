#!/usr/bin/python3
"""A recipe registry over TLS on 127.0.0.1, and the same site over plain http, for tests.

    recipe_registry.py WORKDIR [--sample]

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port and over plain HTTP on another; the first line
of output is "<https port> <http port>". With --sample it first writes site/recipes.json listing
two sample recipes (disk-usage, clean-tmp) served beside it, with their digests.

Besides the files: /status/<code> answers that status with an empty body; /broken/<n> promises
n + 100 bytes, sends n and closes; /redirect/<n>/<path> redirects n times before it sends /<path>;
/to-http/<path> redirects to /<path> on the plain http port. Every request is appended to
WORKDIR/requests.log as "<scheme> <path>".
"""
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
from functools import partial

from throwaway_ca import make_certificates

SAMPLES = [
    ("disk-usage", "Disk usage", "benign", "df -h\ndu -sh \"$TARGET\"\n",
     "# param: TARGET | Folder to measure | /var/log\n"),
    ("clean-tmp", "Clean a folder", "destructive", "rm -rf \"$DIR\"/*\n",
     "# param: DIR | Folder to empty\n"),
]



def write_sample(site, base_url):
    entries = []
    os.makedirs(os.path.join(site, "recipes"), exist_ok=True)
    for rid, name, danger, script, params in SAMPLES:
        body = (f"#!/usr/bin/env bash\n# @quorv-recipe\n# id: {rid}\n# name: {name}\n"
                f"# description: {name} (sample)\n# danger: {danger}\n{params}# @end\n{script}").encode()
        with open(os.path.join(site, "recipes", rid + ".sh"), "wb") as f:
            f.write(body)
        entries.append({"id": rid, "name": name, "version": "1.0.0", "description": name + " (sample)",
                        "author": "Quorv tests", "repo": "quorv-tests/recipes", "tags": ["sample"],
                        "targets": ["debian"], "danger": danger, "url": f"{base_url}/recipes/{rid}.sh",
                        "sha256": hashlib.sha256(body).hexdigest()})
    with open(os.path.join(site, "recipes.json"), "w") as f:
        json.dump(entries, f, indent=2)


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
    if "--sample" in sys.argv[2:]:
        write_sample(site, f"https://127.0.0.1:{port}")
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(port, Secure.http_port, flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
