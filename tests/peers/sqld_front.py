#!/usr/bin/python3
"""A front before a test database server on 127.0.0.1, for tests.

    sqld_front.py WORKDIR LISTEN_PORT TARGET_PORT MODE

MODE "tls" or "foreign": makes a throwaway CA (WORKDIR/ca.pem, its key deleted once the server
certificate is signed) and serves TLS (1.2 or 1.3) on LISTEN_PORT with a certificate for
127.0.0.1 and localhost, passing the bytes on to TARGET_PORT. The two modes differ only in the
CA's name: a client given one front's CA trusts no other front. The server offers the ALPN
protocols "h2" and "http/1.1"; each completed handshake is appended to WORKDIR/handshakes.log as
"<TLS version> alpn=<protocol the client chose, or None>".

MODE "pausing": plain TCP; while WORKDIR/hold exists, the server's replies are held back (and
passed on once it is removed). While WORKDIR/fail holds a number N > 0, the next request is not
passed on but answered "503 Service Unavailable" (and the connection closed), N counted down;
its body is {"error":"Service temporarily unavailable"}, or, while WORKDIR/fail_body holds a
number B, {"error":"..."} whose message is B bytes "x" (a server that answers a whole page).

Prints "ready" once it listens.
"""
import asyncio
import os
import ssl
import subprocess
import sys


def make_certificates(work, ca_name):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    key, csr, cert = (os.path.join(work, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "server.ext")
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
        "-subj", "/CN=" + ca_name, "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", ca_key, "-out", ca)
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", cert)
    for leftover in (ca_key, csr, ext, os.path.join(work, "ca.srl")):
        if os.path.exists(leftover):
            os.remove(leftover)
    return cert, key


FAILED_BODY = b'{"error":"Service temporarily unavailable"}'
FAILED_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
                b"Content-Length: " + str(len(FAILED_BODY)).encode() + b"\r\n\r\n" + FAILED_BODY)


def failed_reply(fail_file):
    try:
        with open(fail_file + "_body") as f:
            size = int(f.read().strip() or "0")
    except (OSError, ValueError):
        return FAILED_REPLY
    body = b'{"error":"' + b"x" * size + b'"}'
    return (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def take_failure(fail_file):
    try:
        with open(fail_file) as f:
            left = int(f.read().strip() or "0")
    except (OSError, ValueError):
        return False
    if left <= 0:
        return False
    with open(fail_file, "w") as f:
        f.write(str(left - 1))
    return True


async def pump(reader, writer, hold_file, fail_file=None, client_writer=None):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if fail_file and take_failure(fail_file):
                client_writer.write(failed_reply(fail_file))
                await client_writer.drain()
                client_writer.close()
                break
            while hold_file and os.path.exists(hold_file):
                await asyncio.sleep(0.02)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main():
    work, listen_port, target_port, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    context = None
    hold_file = None
    fail_file = None
    if mode in ("tls", "foreign"):
        name = "Quorv test CA" if mode == "tls" else "Quorv foreign test CA"
        cert, key = make_certificates(work, name)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        context.set_alpn_protocols(["h2", "http/1.1"])
    elif mode == "pausing":
        hold_file = os.path.join(work, "hold")
        fail_file = os.path.join(work, "fail")
    else:
        sys.exit("unknown mode " + mode)

    async def handle(client_reader, client_writer):
        tls = client_writer.get_extra_info("ssl_object")
        if tls is not None:
            with open(os.path.join(work, "handshakes.log"), "a") as f:
                f.write(f"{tls.version()} alpn={tls.selected_alpn_protocol()}\n")
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, None, fail_file, client_writer),
                             pump(server_reader, client_writer, hold_file))

    server = await asyncio.start_server(handle, "127.0.0.1", listen_port, ssl=context)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
