#!/usr/bin/python3
"""python3-kdcproxy (MS-KKDCP) behind a small HTTPS front on 127.0.0.1, for the KDC network
client's tests. It forwards the realm's messages to the KDC given on the command line; the
front's certificate is issued by a test CA made here. DIR/ready.json names the port and the CA.

    kdc_proxy_front.py DIR REALM KDC_PORT
"""
import json
import os
import ssl
import subprocess
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from tls_keys import write_rsa_key


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    d, realm, kdc_port = sys.argv[1], sys.argv[2], sys.argv[3]

    def run(*args):
        subprocess.run(args, check=True, capture_output=True)
    write_rsa_key(f"{d}/ca.key", "kdc-proxy-ca")
    run("openssl", "req", "-x509", "-key", f"{d}/ca.key", "-days", "2", "-subj", "/CN=Quorv KDC Proxy Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-out", f"{d}/ca.pem")
    write_rsa_key(f"{d}/front.key", "kdc-proxy-front")
    run("openssl", "req", "-new", "-key", f"{d}/front.key", "-subj", "/CN=127.0.0.1", "-out", f"{d}/front.csr")
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", f"{d}/front.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", f"{d}/ext.cnf", "-out", f"{d}/front.pem")
    with open(f"{d}/kdcproxy.conf", "w") as f:
        f.write(f"[global]\nuse_dns = false\n\n[{realm}]\nkerberos = kerberos://127.0.0.1:{kdc_port}\n")
    os.environ["KDCPROXY_CONFIG"] = f"{d}/kdcproxy.conf"
    import kdcproxy  # reads its configuration when the application is made

    server = make_server("127.0.0.1", 0, kdcproxy.Application(), handler_class=QuietHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{d}/front.pem", f"{d}/front.key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(f"{d}/ready.json.tmp", "w") as f:
        json.dump({"port": server.server_address[1], "ca": f"{d}/ca.pem"}, f)
    os.rename(f"{d}/ready.json.tmp", f"{d}/ready.json")
    server.serve_forever()


if __name__ == "__main__":
    main()
