#!/usr/bin/env python3
"""A server speaking the PostgreSQL protocol that ignores every cancel request.

Usage: deaf_postgres.py PORT LOG

Logs in anyone (no TLS, no password), reports UTF8 encodings and a backend key, and answers each
simple query with one text row ("x"), except:
  - a query naming "endless": rows of one text column without end (at the pace the client reads);
  - "SELECT pg_backend_pid()": the connection's own number;
  - "SELECT pg_cancel_backend(...)": "t", and nothing is stopped;
  - an empty query: EmptyQueryResponse.
A CancelRequest on a connection of its own is read, logged ("cancel ignored") and the connection
closed, as a server does, but the statement reads on. The log tells "listening" once the port is
open, "connection N" for each login and "endless N" when such a query starts.
"""

import asyncio
import struct
import sys

PORT = int(sys.argv[1])
LOG = open(sys.argv[2], "a", buffering=1)
NEXT_PID = [4000]


def log(text):
    LOG.write(text + "\n")


def message(kind, body=b""):
    return kind + struct.pack("!I", len(body) + 4) + body


def row_description(name):
    # One column of type text (OID 25), text format.
    field = name.encode() + b"\0" + struct.pack("!IhIhih", 0, 0, 25, -1, -1, 0)
    return message(b"T", struct.pack("!h", 1) + field)


def data_row(value):
    data = value.encode()
    return message(b"D", struct.pack("!hI", 1, len(data)) + data)


def ready():
    return message(b"Z", b"I")


async def answer(writer, pid, sql):
    text = sql.strip()
    if text == "":
        writer.write(message(b"I") + ready())
        return
    if "endless" in text:
        log("endless %d" % pid)
        writer.write(row_description("endless"))
        chunk = data_row("row") * 512
        while True:
            writer.write(chunk)
            await writer.drain()
    if text.startswith("SELECT pg_backend_pid()"):
        value = str(pid)
    elif text.startswith("SELECT pg_cancel_backend("):
        value = "t"
    else:
        value = "x"
    writer.write(row_description("v") + data_row(value) + message(b"C", b"SELECT 1\0") + ready())


async def serve(reader, writer):
    try:
        while True:
            length = struct.unpack("!I", await reader.readexactly(4))[0]
            body = await reader.readexactly(length - 4)
            code = struct.unpack("!I", body[:4])[0]
            if code == 80877102:  # CancelRequest
                log("cancel ignored")
                writer.close()
                return
            if code in (80877103, 80877104):  # SSLRequest, GSSENCRequest
                writer.write(b"N")
                await writer.drain()
                continue
            break
        NEXT_PID[0] += 1
        pid = NEXT_PID[0]
        log("connection %d" % pid)
        out = message(b"R", struct.pack("!I", 0))
        for key, value in (("server_version", "15.0"), ("server_encoding", "UTF8"),
                           ("client_encoding", "UTF8"), ("integer_datetimes", "on"),
                           ("standard_conforming_strings", "on"), ("DateStyle", "ISO, MDY")):
            out += message(b"S", key.encode() + b"\0" + value.encode() + b"\0")
        out += message(b"K", struct.pack("!II", pid, 12345)) + ready()
        writer.write(out)
        await writer.drain()
        while True:
            kind = await reader.readexactly(1)
            length = struct.unpack("!I", await reader.readexactly(4))[0]
            body = await reader.readexactly(length - 4)
            if kind == b"X":
                return
            if kind == b"Q":
                await answer(writer, pid, body.rstrip(b"\0").decode("utf-8", "replace"))
            elif kind == b"S":
                writer.write(ready())
            elif kind == b"P":
                writer.write(message(b"1"))
            elif kind == b"D":
                writer.write(message(b"t", struct.pack("!h", 0)) + message(b"n"))
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", PORT)
    log("listening")
    async with server:
        await server.serve_forever()


asyncio.run(main())
