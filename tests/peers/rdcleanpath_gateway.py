#!/usr/bin/python3
"""A scripted RDP gateway for the gateway transport's tests, on 127.0.0.1 only.

It listens for plain WebSockets ("ws") and WebSockets over TLS ("wss", a certificate for
127.0.0.1 issued by a test CA made here) and answers the RDCleanPath request of each connection
as the path of the WebSocket URL says (/ok, /error403, ...). The PDUs are DER made by pyasn1,
independently of the client's own encoder. Events go to DIR/events.log, one JSON object a line;
DIR/ready.json names the ports and the CA once the listeners are up.

    rdcleanpath_gateway.py DIR
"""
import base64
import hashlib
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading

from pyasn1.codec.der import decoder, encoder
from pyasn1.type import char, namedtype, tag, univ

from tls_keys import write_rsa_key

VERSION = 3390


def ctx(n):
    return tag.Tag(tag.tagClassContext, tag.tagFormatConstructed, n)


class Err(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType("error_code", univ.Integer().subtype(explicitTag=ctx(0))),
        namedtype.OptionalNamedType("http_status_code", univ.Integer().subtype(explicitTag=ctx(1))),
        namedtype.OptionalNamedType("wsa_last_error", univ.Integer().subtype(explicitTag=ctx(2))),
        namedtype.OptionalNamedType("tls_alert_code", univ.Integer().subtype(explicitTag=ctx(3))),
    )


class CertChain(univ.SequenceOf):
    componentType = univ.OctetString()


class Pdu(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType("version", univ.Integer().subtype(explicitTag=ctx(0))),
        namedtype.OptionalNamedType("error", Err().subtype(explicitTag=ctx(1))),
        namedtype.OptionalNamedType("destination", char.UTF8String().subtype(explicitTag=ctx(2))),
        namedtype.OptionalNamedType("proxy_auth", char.UTF8String().subtype(explicitTag=ctx(3))),
        namedtype.OptionalNamedType("server_auth", char.UTF8String().subtype(explicitTag=ctx(4))),
        namedtype.OptionalNamedType("preconnection_blob", char.UTF8String().subtype(explicitTag=ctx(5))),
        namedtype.OptionalNamedType("x224_connection_pdu", univ.OctetString().subtype(explicitTag=ctx(6))),
        namedtype.OptionalNamedType("server_cert_chain", CertChain().subtype(explicitTag=ctx(7))),
        namedtype.OptionalNamedType("server_addr", char.UTF8String().subtype(explicitTag=ctx(9))),
    )


def make_pdu(version=VERSION, error=None, chain=None, **fields):
    pdu = Pdu()
    pdu["version"] = version
    if error is not None:
        e = pdu["error"]
        for name, value in error.items():
            e[name] = value
    for name, value in fields.items():
        pdu[name] = value
    if chain is not None:
        c = pdu["server_cert_chain"]
        c.clear()
        for cert in chain:
            c.append(univ.OctetString(cert))
    # An empty certificate chain is a present, empty SEQUENCE; DER would leave it out by default.
    return encoder.encode(pdu, omitEmptyOptionals=False)


def confirm(selected=None, failure=None):
    """An X.224 Connection Confirm with an RDP Negotiation Response or Failure."""
    if failure is not None:
        neg = struct.pack("<BBHI", 3, 0, 8, failure)
    else:
        neg = struct.pack("<BBHI", 2, 0x1F, 8, selected)
    tpdu = bytes([0xD0, 0, 0, 0x12, 0x34, 0]) + neg
    return struct.pack(">BBH", 3, 0, 4 + 1 + len(tpdu)) + bytes([len(tpdu)]) + tpdu


def der_of_pem(path):
    return subprocess.run(["openssl", "x509", "-in", path, "-outform", "DER"], check=True,
                          capture_output=True).stdout


def make_certificates(d):
    def run(*args):
        subprocess.run(args, check=True, capture_output=True)
    write_rsa_key(f"{d}/ca.key", "gateway-ca")
    run("openssl", "req", "-x509", "-key", f"{d}/ca.key", "-days", "2", "-subj", "/CN=Quorv Gateway Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-out", f"{d}/ca.pem")
    write_rsa_key(f"{d}/server.key", "gateway-server")
    run("openssl", "req", "-new", "-key", f"{d}/server.key", "-subj", "/CN=127.0.0.1", "-out", f"{d}/server.csr")
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", f"{d}/ext.cnf", "-out", f"{d}/server.pem")
    write_rsa_key(f"{d}/self.key", "gateway-self")
    run("openssl", "req", "-x509", "-key", f"{d}/self.key", "-days", "2", "-subj", "/CN=127.0.0.1",
        "-addext", "subjectAltName=IP:127.0.0.1", "-out", f"{d}/self.pem")


class Gateway:
    def __init__(self, d):
        self.dir = d
        self.lock = threading.Lock()
        self.server_der = der_of_pem(f"{d}/server.pem")
        self.ca_der = der_of_pem(f"{d}/ca.pem")
        self.self_der = der_of_pem(f"{d}/self.pem")
        # The server certificate with one unused bit declared in its public key's BIT STRING.
        marker = bytes.fromhex("2a864886f70d0101010500038201")
        at = self.server_der.index(marker) + len(marker) + 1
        assert self.server_der[at] == 0
        self.unaligned_der = self.server_der[:at] + b"\x01" + self.server_der[at + 1:]
        with open(f"{d}/server_spki_key.hex", "w") as f:
            f.write(self.server_der[at + 1:at + 1 + 270].hex())

    def log(self, **event):
        with self.lock:
            with open(f"{self.dir}/events.log", "a") as f:
                f.write(json.dumps(event) + "\n")


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return data


def recv_frame(sock):
    b0, b1 = recv_exact(sock, 2)
    length = b1 & 0x7F
    if length == 126:
        length = struct.unpack(">H", recv_exact(sock, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", recv_exact(sock, 8))[0]
    mask = recv_exact(sock, 4) if b1 & 0x80 else b"\0\0\0\0"
    payload = bytearray(recv_exact(sock, length))
    for i in range(length):
        payload[i] ^= mask[i % 4]
    return b0 & 0x80, b0 & 0x0F, bytes(payload)


def recv_message(sock):
    """The next data message (opcode, payload); control frames are answered or skipped."""
    parts, first = b"", None
    while True:
        fin, opcode, payload = recv_frame(sock)
        if opcode == 8:
            return 8, payload
        if opcode in (9, 10):
            if opcode == 9:
                send_frame(sock, 10, payload)
            continue
        if first is None:
            first = opcode
        parts += payload
        if fin:
            return first, parts


def send_frame(sock, opcode, payload=b""):
    n = len(payload)
    if n < 126:
        head = bytes([0x80 | opcode, n])
    elif n < 65536:
        head = bytes([0x80 | opcode, 126]) + struct.pack(">H", n)
    else:
        head = bytes([0x80 | opcode, 127]) + struct.pack(">Q", n)
    sock.sendall(head + payload)


def describe(der):
    pdu, _ = decoder.decode(der, asn1Spec=Pdu())
    out = {"version": int(pdu["version"]), "fields": []}
    for name in ("destination", "proxy_auth", "server_auth", "preconnection_blob", "x224_connection_pdu",
                 "server_cert_chain", "server_addr", "error"):
        if pdu[name].isValue:
            out["fields"].append(name)
    for name in ("destination", "proxy_auth"):
        if pdu[name].isValue:
            out[name] = str(pdu[name])
    if pdu["x224_connection_pdu"].isValue:
        out["x224"] = bytes(pdu["x224_connection_pdu"]).hex()
    return out


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        gw = self.server.gateway
        sock = self.request
        case, query = "?", ""
        try:
            if self.server.tls is not None:
                sock = self.server.tls.wrap_socket(sock, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(4096)
                if not chunk:
                    raise EOFError()
                head += chunk
            lines = head.split(b"\r\n")
            path = lines[0].split(b" ")[1].decode()
            case, _, query = path.lstrip("/").partition("?")
            headers = {}
            for line in lines[1:]:
                if b":" in line:
                    k, v = line.split(b":", 1)
                    headers[k.strip().lower().decode()] = v.strip().decode()
            gw.log(event="handshake", case=case, query=query, headers=sorted(headers))
            if case == "hang-handshake":
                while sock.recv(4096):
                    pass
                raise EOFError()
            if case == "status404":
                sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                raise EOFError()
            accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] +
                                                    "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
            sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            if case == "stream":
                self.stream(sock)
            else:
                opcode, request = recv_message(sock)
                gw.log(event="request", case=case, query=query, opcode=opcode, **describe(request))
                self.answer(sock, case, gw)
            while True:
                opcode, _ = recv_message(sock)
                if opcode == 8:
                    break
        except (EOFError, ConnectionError, ssl.SSLError, OSError):
            pass
        gw.log(event="closed", case=case, query=query)

    def stream(self, sock):
        """The messages a reader test expects, in order, then a close message."""
        send_frame(sock, 2, bytes(i % 251 for i in range(10000)))
        send_frame(sock, 9, b"ping")
        send_frame(sock, 10, b"pong")
        send_frame(sock, 2, b"")
        send_frame(sock, 2, b"abc")
        send_frame(sock, 1, "xyz".encode())
        send_frame(sock, 8, struct.pack(">H", 1000))

    def answer(self, sock, case, gw):
        chain = [gw.server_der, gw.ca_der]
        ok = confirm(selected=2)
        if case in ("ok", "ok-extra"):
            pdu = make_pdu(server_addr="192.0.2.7:3389", chain=chain, x224_connection_pdu=ok)
            if case == "ok-extra":
                pdu += bytes.fromhex("0300000702f080")
            send_frame(sock, 2, pdu)
            if case == "ok-extra":
                send_frame(sock, 2, b"next message")
        elif case == "split":
            pdu = make_pdu(server_addr="192.0.2.7:3389", chain=chain, x224_connection_pdu=ok)
            for i in range(0, len(pdu), 7):
                send_frame(sock, 2, pdu[i:i + 7])
        elif case == "selfsigned":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", chain=[gw.self_der], x224_connection_pdu=ok))
        elif case == "unaligned":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", chain=[gw.unaligned_der], x224_connection_pdu=ok))
        elif case == "emptychain":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", chain=[], x224_connection_pdu=ok))
        elif case == "nochain":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", x224_connection_pdu=ok))
        elif case == "nox224":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", chain=chain))
        elif case == "rdpsecurity":
            send_frame(sock, 2, make_pdu(server_addr="192.0.2.7:3389", chain=chain, x224_connection_pdu=confirm(selected=0)))
        elif case == "error403":
            send_frame(sock, 2, make_pdu(error={"error_code": 1, "http_status_code": 403}))
        elif case == "errorwsa":
            send_frame(sock, 2, make_pdu(error={"error_code": 1, "wsa_last_error": 10061, "tls_alert_code": 48}))
        elif case == "negfail5":
            send_frame(sock, 2, make_pdu(error={"error_code": 2}, x224_connection_pdu=confirm(failure=5)))
        elif case == "negother":
            send_frame(sock, 2, make_pdu(error={"error_code": 2}, x224_connection_pdu=confirm(selected=1)))
        elif case == "request":
            send_frame(sock, 2, make_pdu(destination="x:3389", proxy_auth="t", x224_connection_pdu=ok))
        elif case == "nokind":
            send_frame(sock, 2, make_pdu())
        elif case == "badversion":
            send_frame(sock, 2, make_pdu(version=3389, error={"error_code": 1}))
        elif case == "garbage":
            send_frame(sock, 2, b"\x30\x03\xa0\x01")
            send_frame(sock, 2, b"\x02")
        elif case == "close":
            send_frame(sock, 8, struct.pack(">H", 1000))
        elif case == "hang-read":
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    d = sys.argv[1]
    make_certificates(d)
    gw = Gateway(d)
    servers = []
    for tls in (None, True):
        server = Server(("127.0.0.1", 0), Handler)
        server.gateway = gw
        server.tls = None
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(f"{d}/server.pem", f"{d}/server.key")
            server.tls = context
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ready = {"ws_port": servers[0].server_address[1], "wss_port": servers[1].server_address[1], "ca": f"{d}/ca.pem",
             "server_cert": f"{d}/server.pem", "self_cert": f"{d}/self.pem"}
    with open(f"{d}/ready.json.tmp", "w") as f:
        json.dump(ready, f)
    os.rename(f"{d}/ready.json.tmp", f"{d}/ready.json")
    threading.Event().wait()


if __name__ == "__main__":
    main()
