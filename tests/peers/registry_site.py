"""The serving parts the test registries (plug-ins, recipes, themes) share: a site folder served
over TLS with a throwaway CA on 127.0.0.1, optionally beside the same site over plain http, and the
handler's answers for the failure paths.

RegistryHandler logs nothing to stderr, appends every request to its log_path, and answers
/status/<code> (that status, empty body), /broken/<n> (n + 100 bytes promised, n sent, closed),
/redirect/<n>/<path> (n redirects, then /<path>) and /to-http/<path> (to /<path> on the plain http
port) through answer_status, answer_broken and answer_redirects, and /held/<path> through
answer_held: while the file "held" is beside the request log, nothing until the client hangs up
(then "<scheme> hung up /held/<path>" is logged), else /<path>; each peer picks the ones it serves.
"""
import http.server
import os
import select
import ssl
import threading
from functools import partial

from throwaway_ca import make_certificates


class RegistryHandler(http.server.SimpleHTTPRequestHandler):
    log_path = None
    scheme = "https"
    http_port = 0

    def log_message(self, *args):
        pass

    def log_request_line(self, line):
        with open(self.log_path, "a") as log:
            log.write(line + "\n")

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def answer_status(self, parts):
        if len(parts) == 3 and parts[1] == "status" and parts[2].isdigit():
            self.send_response(int(parts[2]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if len(parts) == 3 and parts[1] == "broken" and parts[2].isdigit():
            n = int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n + 100))
            self.end_headers()
            self.wfile.write(b"x" * n)
            self.wfile.flush()
            self.close_connection = True
            return True
        return False

    def answer_held(self, parts):
        if len(parts) < 3 or parts[1] != "held":
            return False
        if not os.path.exists(os.path.join(os.path.dirname(self.log_path), "held")):
            self.path = "/" + "/".join(parts[2:])
            http.server.SimpleHTTPRequestHandler.do_GET(self)
            return True
        # Silent: the request was read, and nothing more is sent until the client hangs up.
        self.close_connection = True
        while True:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if not readable:
                continue
            try:
                if not self.connection.recv(1):
                    break
            except ssl.SSLWantReadError:
                continue
            except OSError:
                break
        self.log_request_line(f"{self.scheme} hung up {self.path}")
        return True

    def answer_redirects(self, parts):
        if len(parts) >= 4 and parts[1] == "redirect" and parts[2].isdigit():
            n = int(parts[2])
            rest = "/".join(parts[3:])
            self.redirect(f"/redirect/{n - 1}/{rest}" if n > 1 else f"/{rest}")
            return True
        if len(parts) >= 3 and parts[1] == "to-http":
            self.redirect(f"http://127.0.0.1:{self.http_port}/" + "/".join(parts[2:]))
            return True
        return False


def prepare_site(work):
    """Makes WORKDIR/site and the certificates; answers (site, cert, key, log path)."""
    work = os.path.abspath(work)
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    cert, key = make_certificates(work)
    return site, cert, key, os.path.join(work, "requests.log")


def tls_server(handler, site, cert, key):
    """A threading server for `handler` on a free port of 127.0.0.1, speaking TLS with `cert`."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(handler, directory=site))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def serve_pair(handler, work, before_serving=None):
    """Serves WORKDIR/site over HTTPS and plain HTTP, each on a free port, with subclasses of
    `handler`; before_serving(site, https base url) runs first, then "<https port> <http port>"
    is printed and the HTTPS server serves until the process ends."""
    site, cert, key, log_path = prepare_site(work)

    class Secure(handler):
        pass

    class Plain(handler):
        pass

    Secure.log_path = Plain.log_path = log_path
    Plain.scheme = "http"
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Plain, directory=site))
    Secure.http_port = plain.server_address[1]
    secure = tls_server(Secure, site, cert, key)
    port = secure.server_address[1]
    if before_serving:
        before_serving(site, f"https://127.0.0.1:{port}")
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(port, Secure.http_port, flush=True)
    secure.serve_forever()
