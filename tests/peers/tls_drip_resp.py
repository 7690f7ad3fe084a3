#!/usr/bin/env python3
"""A hostile Redis server behind TLS, for the Redis client's tests: it completes the TLS handshake
with the given certificate and answers each command "+OK", except a command naming DRIP: that one
gets a simple string of 4,000 bytes in one TLS record whose first bytes come at once and the rest
one every half second, so the record is still incomplete long after the client's reply limit.

usage: tls_drip_resp.py PORT CERT KEY
"""

import socket
import ssl
import sys
import threading
import time

port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)


def serve(conn):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)

    def flush():
        data = outgoing.read()
        if data:
            conn.sendall(data)

    def receive():
        data = conn.recv(65536)
        if not data:
            raise ConnectionError("closed")
        incoming.write(data)

    try:
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                flush()
                receive()
        flush()
        while True:
            try:
                chunk = tls.read(65536)
            except ssl.SSLWantReadError:
                flush()
                receive()
                continue
            if not chunk:
                return
            if b"DRIP" in chunk:
                tls.write(b"+" + b"x" * 4000 + b"\r\n")
                record = outgoing.read()
                conn.sendall(record[:8])
                for byte in record[8:]:
                    time.sleep(0.5)
                    conn.sendall(bytes([byte]))
                return
            # One answer per command of the chunk: the client writes each exchange in one go.
            tls.write(b"+OK\r\n" * max(1, chunk.count(b"*")))
            flush()
    except (OSError, ConnectionError, ssl.SSLError):
        pass
    finally:
        conn.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
