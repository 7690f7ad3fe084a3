#!/usr/bin/python3
"""Serves a folder over HTTPS on 127.0.0.1 (a free port, printed first) with the given
certificate and key."""
import http.server
import ssl
import sys
from functools import partial

folder, cert, key = sys.argv[1:4]
handler = partial(http.server.SimpleHTTPRequestHandler, directory=folder)
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
