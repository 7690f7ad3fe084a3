#!/usr/bin/env python3
"""A tiny HTTPS and HTTP server pair on 127.0.0.1 for the redirect tests.

usage: redirect_server.py CERT KEY HITS_FILE
Prints "PORTS <https port> <http port>" once both listen. Every request is appended to HITS_FILE
as "<scheme> <path>". Paths:
  /to-http       redirect (302) to the plain HTTP server's /landed
  /to-https      redirect (302) to the HTTPS server's /landed (absolute address)
  /relative      redirect (302) to /landed on the same server
  /via-https     (plain HTTP) redirect to the HTTPS server's /to-http
  /landed        200 "landed over <scheme>"
  /broken        200 that promises 100 bytes, sends 10 and closes
  /to-broken     redirect (302) to /broken
  /to-closed     redirect (302) to port 1 of 127.0.0.1, where nothing listens
  /gone          404 with a body that breaks off like /broken
"""
import http.server
import ssl
import sys
import threading

cert, key, hits_path = sys.argv[1:4]
lock = threading.Lock()
ports = {}


def handler(scheme):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock, open(hits_path, "a") as hits:
                hits.write(f"{scheme} {self.path}\n")
            targets = {
                "/to-http": f"http://127.0.0.1:{ports['http']}/landed",
                "/to-https": f"https://127.0.0.1:{ports['https']}/landed",
                "/relative": "/landed",
                "/via-https": f"https://127.0.0.1:{ports['https']}/to-http",
            }
            targets["/to-broken"] = "/broken"
            targets["/to-closed"] = "https://127.0.0.1:1/landed"
            if self.path in ("/broken", "/gone"):
                self.send_response(200 if self.path == "/broken" else 404)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                self.close_connection = True
                return
            if self.path in targets:
                self.send_response(302)
                self.send_header("Location", targets[self.path])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = f"landed over {scheme}".encode()
            self.send_response(200 if self.path == "/landed" else 404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler("https"))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler("http"))
ports["https"] = secure.server_address[1]
ports["http"] = plain.server_address[1]
for server in (secure, plain):
    threading.Thread(target=server.serve_forever, daemon=True).start()
print(f"PORTS {ports['https']} {ports['http']}", flush=True)
threading.Event().wait()
