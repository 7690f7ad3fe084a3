#!/usr/bin/python3
"""The cloud database service's Platform API, imitated over TLS on 127.0.0.1, for tests.

    turso_platform.py WORKDIR

Makes a throwaway CA (WORKDIR/ca.pem) and serves HTTPS on a free port, printed as the first line
of output. The Platform API lives under /v1, the nearest-location probe at /location.

Its whole state is WORKDIR/state.json, read and written back under one lock at every request, so a
test sets it up before its calls and reads it afterwards (missing keys take these defaults):

    {"api_token": "platform-token",         # the one bearer token accepted
     "orgs": {"acme": {"groups": ["default"], "databases": {}}},
     "location": "fra",                     # the probe's "server"
     "probe": null,                         # or {"status": 500, "body": "..."}: the probe's reply
     "database_hostname": "127.0.0.1:1",    # Hostname of a created database ("{name}" replaced)
     "sqld": null,                          # or the path of a sqld binary: each created database
                                            #   is a sqld of its own on a free port (Hostname
                                            #   "127.0.0.1:PORT"), accepting only the tokens minted
                                            #   here (EdDSA JWTs of one key made in WORKDIR)
     "database_tls": false,                 # with "sqld": each database is reached through a TLS
                                            #   front of its own (Hostname "127.0.0.1:FRONT_PORT")
                                            #   whose certificate WORKDIR/database-tls/ca.pem signs
     "script": []}                          # replies given instead of the service's own, in order:
                                            #   {"method": "GET", "path": "/v1/...", "status": 401,
                                            #    "body": "", "content_type": "application/json"}
                                            #   each used once by the first matching request;
                                            #   "headers": {...} are added to the reply,
                                            #   "drop": true closes the connection unanswered,
                                            #   "delay": seconds waits before answering

The service's own answers: an unknown or missing bearer token gets 401 {"error": "..."}; an unknown
organization 404; GET .../groups {"groups": [{"name": ..., "primary": "fra", "locations": [...]}]};
POST .../groups (JSON name, location) 200 {"group": {...}} or 409 when it exists; POST
.../databases (JSON name, group) 200 {"database": {"DbId", "Hostname", "Name"}}, 409 when the
database exists, 400 for an unknown group; POST .../databases/{db}/auth/tokens 200 {"jwt": ...} or
404 for an unknown database. Paths are percent-decoded one segment at a time. A database served
by a sqld keeps, in the state only, "sqld_url" ("http://127.0.0.1:PORT", the server itself, for a
test that reads what reached it) beside its record.

The database CA (WORKDIR/database-tls/ca.pem) is made at start-up, before the port is printed, so a
client can be given it before any database exists; it is not the CA of the service's own address
(WORKDIR/ca.pem). Every sqld ends with the service (also when the service is killed).

Every request is appended to WORKDIR/requests.log as one JSON line: method, raw path, the
Authorization and Content-Type headers (null when absent) and the body.
"""
import asyncio
import base64
import ctypes
import http.server
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sqld_front  # noqa: E402
from throwaway_ca import make_certificates  # noqa: E402

DEFAULTS = {"api_token": "platform-token", "orgs": {"acme": {"groups": ["default"], "databases": {}}},
            "location": "fra", "probe": None, "database_hostname": "127.0.0.1:1", "sqld": None,
            "database_tls": False, "script": []}

LOCK = threading.Lock()
LIBC = ctypes.CDLL(None, use_errno=True)
SERVERS = []  # the databases' sqld processes, stopped when the service ends


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def openssl(*args):
    return subprocess.run(["openssl", *args], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def jwt_keys(work):
    """The Ed25519 key pair that signs the tokens, made on first use."""
    private, public = os.path.join(work, "jwt-private.pem"), os.path.join(work, "jwt-public.pem")
    if not os.path.exists(public):
        openssl("genpkey", "-algorithm", "ed25519", "-out", private)
        openssl("pkey", "-in", private, "-pubout", "-out", public)
    return private, public


def make_token(work, state, org, db):
    if not state.get("sqld"):
        return f"db-token.{org}.{db}.{uuid.uuid4().hex}"
    private, _ = jwt_keys(work)
    now = int(time.time())
    header = b64url(json.dumps({"alg": "EdDSA", "typ": "JWT"}).encode())
    claims = b64url(json.dumps({"a": "rw", "iat": now - 60, "exp": now + 3600}).encode())
    signed = f"{header}.{claims}".encode()
    # Ed25519 signs in one shot, which needs a file of known size.
    with tempfile.NamedTemporaryFile(dir=work) as message:
        message.write(signed)
        message.flush()
        signature = openssl("pkeyutl", "-sign", "-rawin", "-inkey", private, "-in", message.name)
    return f"{header}.{claims}.{b64url(signature)}"


def end_with_parent():
    """Run in a child before it starts: the kernel stops it when the thread that started it ends
    (the fronts' thread, which lasts as long as the service), however the service ends."""
    LIBC.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class DatabaseFronts:
    """TLS fronts before the databases' servers, all in one event loop of their own, with one
    certificate for 127.0.0.1 from the database CA. The servers are started from that loop's
    thread too, since a request's thread ends with its request."""

    def __init__(self, work):
        folder = os.path.join(work, "database-tls")
        os.makedirs(folder, exist_ok=True)
        cert, key = sqld_front.make_certificates(folder, "Quorv test database CA")
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(cert, key)
        self.loop = asyncio.new_event_loop()
        threading.Thread(target=self.loop.run_forever, daemon=True).start()

    def start(self, target_port):
        """A front passing each connection on to 127.0.0.1:target_port; answers its port."""

        async def handle(client_reader, client_writer):
            try:
                server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
            except OSError:
                client_writer.close()
                return
            await asyncio.gather(sqld_front.pump(client_reader, server_writer, None),
                                 sqld_front.pump(server_reader, client_writer, None))

        async def listen():
            server = await asyncio.start_server(handle, "127.0.0.1", 0, ssl=self.context)
            return server.sockets[0].getsockname()[1]

        return asyncio.run_coroutine_threadsafe(listen(), self.loop).result(30)

    def spawn(self, *args, **kwargs):
        """subprocess.Popen(*args, **kwargs), called on the loop's thread."""

        async def run():
            return subprocess.Popen(*args, **kwargs)

        return asyncio.run_coroutine_threadsafe(run(), self.loop).result(30)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_sqld(work, fronts, binary, db_id):
    """A sqld for one database on a free port; answers its port once it accepts connections."""
    _, public = jwt_keys(work)
    port = free_port()
    folder = os.path.join(work, "databases", db_id)
    os.makedirs(folder, exist_ok=True)
    log = open(os.path.join(folder, "sqld.log"), "w")
    SERVERS.append(fronts.spawn(
        [binary, "--db-path", os.path.join(folder, "data.sqld"), "--http-listen-addr", f"127.0.0.1:{port}",
         "--no-welcome", "--auth-jwt-key-file", public],
        stdout=log, stderr=subprocess.STDOUT, env={**os.environ, "RUST_LOG": "warn"}, preexec_fn=end_with_parent))
    # A minute: sqld starts slowly on a loaded machine (another build beside the tests).
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    return port


class Handler(http.server.BaseHTTPRequestHandler):
    work = None
    fronts = None
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, document=None, body=None, content_type="application/json", headers=None):
        data = (json.dumps(document) if document is not None else (body or "")).encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if data:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_request(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        with open(os.path.join(self.work, "requests.log"), "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "authorization": self.headers.get("Authorization"),
                                  "content_type": self.headers.get("Content-Type"),
                                  "body": raw.decode("utf-8", "replace")}) + "\n")
        state_path = os.path.join(self.work, "state.json")
        with LOCK:
            state = dict(DEFAULTS)
            if os.path.exists(state_path):
                with open(state_path) as f:
                    state.update(json.load(f))
            answer = self.answer(state, raw)
            with open(state_path, "w") as f:
                json.dump(state, f, indent=1)
        if isinstance(answer, dict):  # a scripted reply
            time.sleep(answer.get("delay", 0))
            if answer.get("drop"):
                self.close_connection = True
                return
            answer = (answer.get("status", 200), None, answer.get("body", ""),
                      answer.get("content_type", "application/json"), answer.get("headers"))
        self.reply(*answer)

    do_GET = handle_request
    do_POST = handle_request

    def answer(self, state, raw):
        """(status, document, body[, content type]) for this request, or the scripted entry; may
        change `state`."""
        path = self.path.split("?", 1)[0]
        for i, entry in enumerate(state["script"]):
            if entry.get("method", self.command) == self.command and entry["path"] == path:
                del state["script"][i]
                return entry
        if path == "/location" and self.command == "GET":
            probe = state.get("probe")
            if probe:
                return (probe.get("status", 200), None, probe.get("body", ""), "application/json")
            return (200, {"server": state["location"], "client": "127.0.0.1"}, None)
        segments = [urllib.parse.unquote(s) for s in path.split("/")[1:]]
        if len(segments) < 3 or segments[:2] != ["v1", "organizations"]:
            return (404, None, "Not Found", "text/plain")
        if self.headers.get("Authorization") != f"Bearer {state['api_token']}":
            return (401, {"error": "could not parse jwt"}, None)
        org_name, rest = segments[2], segments[3:]
        org = state["orgs"].get(org_name)
        if org is None:
            return (404, {"error": "organization not found"}, None)
        org.setdefault("groups", [])
        org.setdefault("databases", {})
        try:
            request = json.loads(raw) if raw else {}
        except ValueError:
            return (400, {"error": "invalid JSON body"}, None)
        if rest == ["groups"] and self.command == "GET":
            return (200, {"groups": [{"name": g, "primary": state["location"], "locations": [state["location"]],
                                      "archived": False} for g in org["groups"]]}, None)
        if rest == ["groups"] and self.command == "POST":
            name, location = request.get("name"), request.get("location")
            if not isinstance(name, str) or not isinstance(location, str):
                return (400, {"error": "name and location are required"}, None)
            if name in org["groups"]:
                return (409, {"error": f"group {name} already exists"}, None)
            org["groups"].append(name)
            org.setdefault("group_locations", {})[name] = location
            return (200, {"group": {"name": name, "primary": location, "locations": [location]}}, None)
        if rest == ["databases"] and self.command == "POST":
            name, group = request.get("name"), request.get("group")
            if not isinstance(name, str) or not isinstance(group, str):
                return (400, {"error": "name and group are required"}, None)
            if group not in org["groups"]:
                return (400, {"error": f"group {group} does not exist"}, None)
            if name in org["databases"]:
                return (409, {"error": f"database {name} already exists"}, None)
            db_id = str(uuid.uuid4())
            record = {"DbId": db_id, "Name": name, "group": group}
            if state.get("sqld"):
                port = start_sqld(self.work, self.fronts, state["sqld"], db_id)
                record["sqld_url"] = f"http://127.0.0.1:{port}"
                if state.get("database_tls"):
                    port = self.fronts.start(port)
                record["Hostname"] = f"127.0.0.1:{port}"
            else:
                record["Hostname"] = state["database_hostname"].replace("{name}", name)
            org["databases"][name] = record
            return (200, {"database": {"DbId": record["DbId"], "Hostname": record["Hostname"],
                                       "Name": name}}, None)
        if len(rest) == 4 and rest[0] == "databases" and rest[2:] == ["auth", "tokens"] and self.command == "POST":
            if rest[1] not in org["databases"]:
                return (404, {"error": f"database {rest[1]} not found"}, None)
            return (200, {"jwt": make_token(self.work, state, org_name, rest[1])}, None)
        return (404, None, "Not Found", "text/plain")


def main():
    work = os.path.abspath(sys.argv[1])
    os.makedirs(work, exist_ok=True)
    cert, key = make_certificates(work)
    Handler.work = work
    Handler.fronts = DatabaseFronts(work)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        for process in SERVERS:
            process.terminate()
            process.wait()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
