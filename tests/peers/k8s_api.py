"""A stand-in Kubernetes API server for the Kubernetes client's tests.

    /usr/bin/python3 k8s_api.py DIR PORT

Serves HTTPS on 127.0.0.1 and ::1 at PORT with DIR/server.pem and DIR/server.key, and trusts client
certificates signed by DIR/ca.pem. Every request is checked and written to DIR/requests.jsonl (one
JSON object a line: method, path, query, accept, content type, who). DIR/world.json is read again
for every request:

    {"prefix": "/k8s",                      # served under this path ("" for none)
     "tokens": ["good"], "forbidden_tokens": ["bad"],
     "objects": {"pods": [...], "deployments": [...], ...},   # whole objects, by plural
     "forbid": ["statefulsets"],            # plurals whose lists are refused with 403
     "version": "v1.32.0",
     "logs": {"shop/web": {"lines": ["one\n", "tw"],  # a pod's log (namespace/pod): pieces written
                                                      # one by one ("\udcff" is the byte FF)
                           "container": "app",        # the container it belongs to (any when absent)
                           "count": 1000000,          # or lines "1" ... "count" in large writes
                           "hold": true}},            # keep the followed answer open after them
     "pods_fs": {"shop/web": {"programs": ["sh", "tail", "cat"],  # what the image carries
                              "files": {"/var/log/app.log": "a\nb\n"},
                              "scan": "o 120 1700000000 /var/log/app.log\n",  # the scan's output
                              "append": ["c\n"],    # written by tail -F after the files' lines
                              "end": false,         # tail -F ends after them (else it runs on)
                              "cut": "close"}},     # instead of the Status (not the probe's, tail
                                                    # -n 0): the connection closes ("close") or a
                                                    # broken frame comes ("frame")
     "exec_protocols": ["v5.channel.k8s.io", "v4.channel.k8s.io"]}   # the server's channel protocols

It answers exactly what the client under test asks for, as a real API server does: /version, the
discovery documents kubectl reads first, typed and metadata-only lists of the kinds below, each in
its own namespace or in all namespaces, one object by GET and PUT (409 on a stale resourceVersion,
each stored change bumping it), a pod's log, followed in a chunked answer, and commands in pods
over the exec WebSocket (the channel protocol chosen from the client's offer, a channel byte
before every message, the Status on channel 3) over a small table of files: sh (the log-file scan
script), tail (the probe and tail -F) and cat, each "executable file not found" when the image
lacks it. It refuses with a Status object (401 without
credentials, 403 for a forbidden token or list, 404 for an unknown path, 406 for an Accept it does
not serve, 400 for query parameters that the client must not send).
"""

import asyncio
import json
import os
import re
import ssl
import sys

from aiohttp import web

DIR = sys.argv[1]
PORT = int(sys.argv[2])

METADATA_ACCEPT = "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1"

# plural -> (group, version, kind, namespaced)
RESOURCES = {
    "pods": ("", "v1", "Pod", True),
    "events": ("", "v1", "Event", True),
    "services": ("", "v1", "Service", True),
    "configmaps": ("", "v1", "ConfigMap", True),
    "secrets": ("", "v1", "Secret", True),
    "persistentvolumeclaims": ("", "v1", "PersistentVolumeClaim", True),
    "nodes": ("", "v1", "Node", False),
    "namespaces": ("", "v1", "Namespace", False),
    "deployments": ("apps", "v1", "Deployment", True),
    "statefulsets": ("apps", "v1", "StatefulSet", True),
    "daemonsets": ("apps", "v1", "DaemonSet", True),
    "jobs": ("batch", "v1", "Job", True),
    "cronjobs": ("batch", "v1", "CronJob", True),
    "ingresses": ("networking.k8s.io", "v1", "Ingress", True),
}


def world():
    with open(os.path.join(DIR, "world.json")) as f:
        return json.load(f)


def record(entry):
    with open(os.path.join(DIR, "requests.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def status(code, reason, message):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
            "message": message, "reason": reason, "code": code}
    return web.json_response(body, status=code)


def who(request, w):
    """The user, or a Status answer."""
    peer = request.transport.get_extra_info("peercert")
    if peer:
        for rdn in peer.get("subject", ()):
            for key, value in rdn:
                if key == "commonName":
                    return value, None
    auth = request.headers.get("Authorization", "")
    if auth.startswith("Bearer "):
        token = auth[len("Bearer "):]
        if token in w.get("tokens", []):
            return "token:" + token, None
        if token in w.get("forbidden_tokens", []):
            return None, status(403, "Forbidden", 'forbidden: User "system:anonymous" cannot get path "%s"' % request.path)
    return None, status(401, "Unauthorized", "Unauthorized")


def save_world(w):
    with open(os.path.join(DIR, "world.json.new"), "w") as f:
        json.dump(w, f)
    os.replace(os.path.join(DIR, "world.json.new"), os.path.join(DIR, "world.json"))


def merge(target, patch):
    """RFC 7386 merge (the strategic merge of these tests' patches is the same: maps only)."""
    for key, value in patch.items():
        if value is None:
            target.pop(key, None)
        elif isinstance(value, dict) and isinstance(target.get(key), dict):
            merge(target[key], value)
        else:
            target[key] = value
    return target


def split_object(path):
    """(group, version, namespace, plural, name) of an object path, or None."""
    head, _, name = path.rpartition("/")
    parsed = split_collection(head)
    if parsed is None or not name:
        return None
    return parsed + (name,)


def split_collection(path):
    """(group, version, namespace, plural) of a collection path, or None."""
    parts = [p for p in path.split("/") if p]
    if len(parts) >= 3 and parts[0] == "api" and parts[1] == "v1":
        group, version, rest = "", "v1", parts[2:]
    elif len(parts) >= 4 and parts[0] == "apis":
        group, version, rest = parts[1], parts[2], parts[3:]
    else:
        return None
    namespace = None
    if len(rest) == 3 and rest[0] == "namespaces":
        namespace, rest = rest[1], rest[2:]
    if len(rest) != 1:
        return None
    return group, version, namespace, rest[0]


def discovery(path):
    if path == "/api":
        return {"kind": "APIVersions", "versions": ["v1"],
                "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": "127.0.0.1"}]}
    groups = sorted({g for g, _, _, _ in RESOURCES.values() if g})
    if path == "/apis":
        return {"kind": "APIGroupList", "apiVersion": "v1", "groups": [
            {"name": g, "versions": [{"groupVersion": g + "/v1", "version": "v1"}],
             "preferredVersion": {"groupVersion": g + "/v1", "version": "v1"}} for g in groups]}
    for group in [""] + groups:
        gv = "v1" if not group else group + "/v1"
        base = "/api/v1" if not group else "/apis/" + group + "/v1"
        if path == base:
            return {"kind": "APIResourceList", "apiVersion": "v1", "groupVersion": gv, "resources": [
                {"name": plural, "singularName": kind.lower(), "namespaced": namespaced, "kind": kind,
                 "verbs": ["get", "list"]}
                for plural, (g, _, kind, namespaced) in RESOURCES.items() if g == group]}
    return None


async def handle(request):
    w = world()
    prefix = w.get("prefix", "")
    path = request.path
    entry = {"method": request.method, "path": request.raw_path.split("?")[0], "query": request.query_string,
             "accept": request.headers.get("Accept", ""),
             "contentType": request.headers.get("Content-Type", ""),
             "host": request.headers.get("Host", ""), "body": await request.text(),
             "wsProtocol": request.headers.get("Sec-WebSocket-Protocol", "")}
    user, refusal = who(request, w)
    entry["who"] = user or ""
    record(entry)
    if refusal is not None:
        return refusal
    if prefix:
        if not path.startswith(prefix + "/"):
            return status(404, "NotFound", "the server could not find the requested resource")
        path = path[len(prefix):]
    exec_match = EXEC_PATH.match(path)
    if exec_match and request.method == "GET":
        return await pod_exec(request, w, exec_match.group(1), exec_match.group(2))
    log = LOG_PATH.match(path)
    if log and request.method == "GET":
        return await pod_log(request, w, log.group(1), log.group(2))
    if request.method != "GET":
        return await change(request, w, path, entry)
    if path == "/version":
        if request.query_string:
            return status(400, "BadRequest", "unexpected query: " + request.query_string)
        version = w.get("version", "v1.32.0")
        return web.json_response({"major": "1", "minor": "32", "gitVersion": version, "gitCommit": "fake",
                                  "gitTreeState": "clean", "buildDate": "2024-12-11T12:00:00Z",
                                  "goVersion": "go1.23", "compiler": "gc", "platform": "linux/amd64"})
    doc = discovery(path)
    if doc is not None:
        return web.json_response(doc)
    parsed = split_collection(path)
    if parsed is None:
        if split_object(path) is not None:
            return await change(request, w, path, entry)
        return status(404, "NotFound", "the server could not find the requested resource")
    group, version, namespace, plural = parsed
    known = RESOURCES.get(plural)
    if known is None or known[0] != group or known[1] != version or (namespace is not None and not known[3]):
        return status(404, "NotFound", "the server could not find the requested resource")
    # kubectl pages its lists (limit=500); the client under test sends no query at all.
    allowed = {"limit"} if request.headers.get("User-Agent", "").startswith("kubectl") else set()
    # Helm's Secrets are listed by label (name=value pairs, all of them to match).
    allowed.add("labelSelector")
    if set(request.query.keys()) - allowed:
        return status(400, "BadRequest", "unexpected query: " + request.query_string)
    kind = known[2]
    if plural in w.get("forbid", []):
        where = ' in the namespace "%s"' % namespace if namespace else " at the cluster scope"
        resource = plural + ("." + group if group else "")
        return status(403, "Forbidden", '%s is forbidden: User "%s" cannot list resource "%s" in API group "%s"%s'
                      % (resource, user, plural, group, where))
    items = [o for o in w.get("objects", {}).get(plural, [])
             if namespace is None or o.get("metadata", {}).get("namespace") == namespace]
    selector = request.query.get("labelSelector")
    if selector is not None:
        wanted = dict(pair.split("=", 1) for pair in selector.split(","))
        items = [o for o in items if all(o.get("metadata", {}).get("labels", {}).get(k) == v
                                         for k, v in wanted.items())]
    accept = request.headers.get("Accept", "")
    api_version = version if not group else group + "/" + version
    if accept == METADATA_ACCEPT:
        if request.headers.get("Content-Type", "") != "application/json":
            return status(400, "BadRequest", "a metadata list is asked with Content-Type application/json")
        body = {"kind": "PartialObjectMetadataList", "apiVersion": "meta.k8s.io/v1",
                "metadata": {"resourceVersion": "1"},
                "items": [{"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1",
                           "metadata": o.get("metadata", {})} for o in items]}
        return web.json_response(body)
    if accept.split(",")[0].split(";")[0].strip() not in ("application/json", "*/*"):
        return status(406, "NotAcceptable", "only the following media types are accepted: application/json")
    body = {"kind": kind + "List", "apiVersion": api_version, "metadata": {"resourceVersion": "1"}, "items": items}
    return web.json_response(body)


async def change(request, w, path, entry):
    """DELETE and PATCH of one object, with their bodies and content types checked."""
    parsed = split_object(path)
    if parsed is None:
        return status(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")
    group, version, namespace, plural, name = parsed
    if request.query_string:
        return status(400, "BadRequest", "unexpected query: " + request.query_string)
    known = RESOURCES.get(plural)
    if known is None or known[0] != group or known[1] != version:
        return status(404, "NotFound", "the server could not find the requested resource")
    objects = w.setdefault("objects", {}).setdefault(plural, [])
    found = [o for o in objects if o.get("metadata", {}).get("name") == name and
             (namespace is None or o.get("metadata", {}).get("namespace") == namespace)]
    resource = plural + ("." + group if group else "")
    if not found:
        return status(404, "NotFound", '%s "%s" not found' % (resource, name))
    target = found[0]
    if request.method == "GET":
        if entry["accept"].split(",")[0].split(";")[0].strip() not in ("application/json", "*/*"):
            return status(406, "NotAcceptable", "only the following media types are accepted: application/json")
        shown = dict(target)
        shown.setdefault("apiVersion", known[1] if not group else group + "/" + known[1])
        shown.setdefault("kind", known[2])
        shown.setdefault("metadata", {}).setdefault("resourceVersion", "1")
        return web.json_response(shown)
    if request.method == "PUT":
        if entry["contentType"] != "application/json":
            return status(415, "UnsupportedMediaType", "the body of the request was in an unknown format")
        try:
            body = json.loads(entry["body"])
        except ValueError:
            return status(400, "BadRequest", "the body is not JSON")
        stored = target.get("metadata", {}).get("resourceVersion", "1")
        given = body.get("metadata", {}).get("resourceVersion")
        if given != stored:
            return status(409, "Conflict", 'Operation cannot be fulfilled on %s "%s": the object has been modified; '
                          'please apply your changes to the latest version and try again' % (resource, name))
        body.setdefault("metadata", {})["resourceVersion"] = str(int(stored) + 1)
        objects[objects.index(target)] = body
        save_world(w)
        return web.json_response(body)
    if request.method == "DELETE":
        if entry["contentType"] != "application/json" or entry["body"] != "{}":
            return status(400, "BadRequest", "a delete sends {} as application/json")
        if target.get("metadata", {}).get("finalizers"):
            target["metadata"]["deletionTimestamp"] = "2024-05-01T08:00:00Z"
            save_world(w)
            return web.json_response(target)
        objects.remove(target)
        save_world(w)
        return web.json_response({"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Success",
                                  "details": {"name": name, "kind": plural}})
    if request.method == "PATCH":
        if entry["contentType"] not in ("application/merge-patch+json", "application/strategic-merge-patch+json"):
            return status(415, "UnsupportedMediaType", "the body of the request was in an unknown format")
        try:
            patch = json.loads(entry["body"])
        except ValueError:
            return status(400, "BadRequest", "the patch is not JSON")
        merge(target, patch)
        save_world(w)
        return web.json_response(target)
    return status(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")


LOG_PATH = re.compile(r"^/api/v1/namespaces/([^/]+)/pods/([^/]+)/log$")
LOG_QUERY = ("container", "follow", "sinceSeconds", "tailLines", "timestamps")


async def pod_log(request, w, namespace, pod):
    """A pod's log: the query's names must come in the client's order, each once, follow always."""
    names = [pair.split("=", 1)[0] for pair in request.query_string.split("&") if pair]
    order = [n for n in LOG_QUERY if n in names]
    if names != order or len(set(names)) != len(names) or "follow" not in names:
        return status(400, "BadRequest", "unexpected query: " + request.query_string)
    log = w.get("logs", {}).get(namespace + "/" + pod)
    if log is None:
        return status(404, "NotFound", 'pods "%s" not found' % pod)
    container = request.query.get("container")
    if container is not None and log.get("container", container) != container:
        return status(400, "BadRequest", 'container %s is not valid for pod %s' % (container, pod))
    response = web.StreamResponse(headers={"Content-Type": "text/plain"})
    response.enable_chunked_encoding()
    await response.prepare(request)
    for line in log.get("lines", []):
        await response.write(line.encode("utf-8", "surrogateescape"))
    count = log.get("count", 0)
    at = 0
    while at < count:
        block = "".join("%d\n" % n for n in range(at + 1, min(count, at + 20000) + 1))
        at = min(count, at + 20000)
        await response.write(block.encode())
    if log.get("hold"):
        while True:
            await asyncio.sleep(3600)
    await response.write_eof()
    return response


EXEC_PATH = re.compile(r"^/api/v1/namespaces/([^/]+)/pods/([^/]+)/exec$")
SUCCESS = {"metadata": {}, "status": "Success"}


def failure(message, reason=""):
    return {"metadata": {}, "status": "Failure", "message": message, "reason": reason}


def raw(text):
    return text.encode("utf-8", "surrogateescape")


def last(text, n):
    lines = text.splitlines(keepends=True)
    return "".join(lines[-n:]) if n > 0 else ""


async def pod_exec(request, w, namespace, pod):
    """One command in a pod over the WebSocket, on the file table of its image."""
    pairs = [pair.split("=", 1) for pair in request.query_string.split("&") if pair]
    names = [p[0] for p in pairs]
    head = ["stdout", "stderr"] + (["container"] if "container" in names else [])
    if names[:len(head)] != head or set(names[len(head):]) != {"command"} or \
            request.query.get("stdout") != "true" or request.query.get("stderr") != "true":
        return status(400, "BadRequest", "unexpected query: " + request.query_string)
    command = request.query.getall("command")
    fs = w.get("pods_fs", {}).get(namespace + "/" + pod)
    if fs is None:
        return status(404, "NotFound", 'pods "%s" not found' % pod)
    ws = web.WebSocketResponse(protocols=tuple(w.get("exec_protocols", ["v5.channel.k8s.io", "v4.channel.k8s.io"])))
    await ws.prepare(request)

    async def out(channel, data):
        await ws.send_bytes(bytes([channel]) + (raw(data) if isinstance(data, str) else data))

    async def finish(result):
        cut = None if command[:3] == ["tail", "-n", "0"] else fs.get("cut")
        if cut:
            if cut == "frame":
                request.transport.write(b"\xc2\x00")  # reserved bits set
            request.transport.close()
            return ws
        await out(3, json.dumps(result))
        await ws.close()
        return ws

    # The channels announced by their byte alone, as the API server does.
    await out(1, b"")
    await out(2, b"")
    programs = fs.get("programs", [])
    files = fs.get("files", {})
    if command[0] not in programs:
        return await finish(failure('OCI runtime exec failed: exec failed: unable to start container process: '
                                    'exec: "%s": executable file not found in $PATH: unknown' % command[0]))
    if command[0] == "sh":
        if command[1:2] != ["-c"] or len(command) != 3 or len(command[2]) != 777:
            return await finish(failure("not the scan script"))
        await out(1, fs.get("scan", ""))
        return await finish(SUCCESS)
    if command[0] == "cat":
        path = command[2]
        if path not in files:
            await out(2, "cat: %s: No such file or directory\n" % path)
            return await finish(failure("command terminated with non-zero exit code: exit code 1", "NonZeroExitCode"))
        await out(1, files[path])
        return await finish(SUCCESS)
    # tail -n N [-F] -- paths
    count = int(command[2])
    follow = command[3] == "-F"
    paths = command[5:] if follow else command[4:]
    missing = False
    for path in paths:
        if path not in files:
            missing = True
            await out(2, "tail: cannot open '%s' for reading: No such file or directory\n" % path)
            continue
        if len(paths) > 1:
            await out(1, "==> %s <==\n" % path)
        await out(1, last(files[path], count))
    if not follow:
        return await finish(failure("command terminated with non-zero exit code: exit code 1", "NonZeroExitCode")
                            if missing else SUCCESS)
    for piece in fs.get("append", []):
        await asyncio.sleep(0.05)
        await out(1, piece)
    if fs.get("end"):
        return await finish(SUCCESS)
    async for _ in ws:
        pass
    return ws


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(DIR, "server.pem"), os.path.join(DIR, "server.key"))
    context.load_verify_locations(os.path.join(DIR, "ca.pem"))
    context.verify_mode = ssl.CERT_OPTIONAL
    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    for host in ("127.0.0.1", "::1"):
        await web.TCPSite(runner, host, PORT, ssl_context=context).start()
    await asyncio.Event().wait()


asyncio.run(main())
