#!/usr/bin/python3
"""An OpenTofu release feed over TLS on 127.0.0.1, for tests.

    release_feed.py WORKDIR [--sample [VERSION ...]]

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port, printed as the first line of output. With
--sample it first writes a release of each VERSION (default 1.8.0) with write_release, and names
the first one as the latest release.

The layout is the release host's: the latest release at
    /repos/opentofu/opentofu/releases/latest          {"tag_name": "v<version>"}
and the files of version V at
    /opentofu/opentofu/releases/download/v<V>/tofu_<V>_linux_amd64.tar.gz
    /opentofu/opentofu/releases/download/v<V>/tofu_<V>_SHA256SUMS
so the API base is https://127.0.0.1:<port> and the download base
https://127.0.0.1:<port>/opentofu/opentofu/releases/download.

Routes that stand in front of any path (so a base may start with them):
    /status/<code>/...     answers that status with an empty body
    /broken/<n>/...        promises n + 100 bytes, sends n and closes
    /redirect/<n>/<rest>   redirects (302) n times, then to /<rest>
    /to-http/<rest>        redirects to http://127.0.0.1:<port>/<rest> (plain http)
    /oversize/<n>/...      answers n bytes of "x"
Every request is appended to WORKDIR/requests.log as "<path> user-agent=<value or ->".

write_release(site, version, ...) is importable: it writes one release's archive (members LICENSE,
README.md and the executable "tofu", a shell script printing "OpenTofu v<version>") and its
SHA256SUMS list, and returns the archive's digest.
"""
import hashlib
import http.server
import io
import json
import os
import ssl
import sys
import tarfile
from functools import partial

from throwaway_ca import make_certificates

DOWNLOADS = "opentofu/opentofu/releases/download"
LATEST = "repos/opentofu/opentofu/releases/latest"



def tofu_script(version):
    return f"#!/bin/sh\necho 'OpenTofu v{version}'\necho 'on linux_amd64'\n".encode()


def archive_bytes(version, executable=None, member="tofu"):
    """A gzip tar like a release's: LICENSE, README.md, then the executable as `member`."""
    body = io.BytesIO()
    with tarfile.open(fileobj=body, mode="w:gz") as tar:
        for name, data, mode in (("LICENSE", b"Mozilla Public License 2.0\n", 0o644),
                                 ("README.md", b"# OpenTofu\n", 0o644),
                                 (member, executable if executable is not None else tofu_script(version), 0o755)):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = mode
            tar.addfile(info, io.BytesIO(data))
    return body.getvalue()


def write_release(site, version, archive=None, sums=None, latest=False):
    """Writes version's archive and SHA256SUMS (given texts replace the made ones); the digest."""
    folder = os.path.join(site, DOWNLOADS, "v" + version)
    os.makedirs(folder, exist_ok=True)
    asset = f"tofu_{version}_linux_amd64.tar.gz"
    data = archive if archive is not None else archive_bytes(version)
    with open(os.path.join(folder, asset), "wb") as f:
        f.write(data)
    digest = hashlib.sha256(data).hexdigest()
    if sums is None:
        sums = (f"{'0' * 64}  tofu_{version}_darwin_arm64.tar.gz\n"
                f"{digest}  {asset}\n"
                f"{'1' * 64}  tofu_{version}_windows_amd64.zip\n")
    with open(os.path.join(folder, f"tofu_{version}_SHA256SUMS"), "w") as f:
        f.write(sums)
    if latest:
        write_latest(site, "v" + version)
    return digest


def write_latest(site, tag):
    path = os.path.join(site, LATEST)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"tag_name": tag, "name": tag}, f)


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None
    port = 0

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(self.log_path, "a") as log:
            log.write(f"{self.path} user-agent={self.headers.get('User-Agent', '-')}\n")
        parts = self.path.split("/")
        route = parts[1] if len(parts) > 1 else ""
        number = parts[2] if len(parts) > 2 and parts[2].isdigit() else None
        if route == "status" and number:
            return self.answer(int(number))
        if route == "broken" and number:
            n = int(number)
            self.send_response(200)
            self.send_header("Content-Length", str(n + 100))
            self.end_headers()
            self.wfile.write(b"x" * n)
            self.wfile.flush()
            self.close_connection = True
            return
        if route == "oversize" and number:
            return self.answer(200, b"x" * int(number))
        if route == "redirect" and number:
            n, rest = int(number), "/".join(parts[3:])
            target = f"/redirect/{n - 1}/{rest}" if n > 1 else f"/{rest}"
            return self.answer(302, headers=(("Location", target),))
        if route == "to-http":
            rest = "/".join(parts[2:])
            return self.answer(302, headers=(("Location", f"http://127.0.0.1:{self.port}/{rest}"),))
        super().do_GET()


def main():
    work = os.path.abspath(sys.argv[1])
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    cert, key = make_certificates(work)
    if "--sample" in sys.argv[2:]:
        versions = sys.argv[sys.argv.index("--sample") + 1:] or ["1.8.0"]
        for i, version in enumerate(versions):
            write_release(site, version, latest=(i == 0))
    Handler.log_path = os.path.join(work, "requests.log")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=site))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    Handler.port = server.server_address[1]
    print(Handler.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
