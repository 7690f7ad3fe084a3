"""A stand-in Kubernetes API server for the Kubernetes client's tests.

    /usr/bin/python3 k8s_api.py DIR PORT

Serves HTTPS on 127.0.0.1 and ::1 at PORT with DIR/server.pem and DIR/server.key, and trusts client
certificates signed by DIR/ca.pem. Every request is checked and written to DIR/requests.jsonl (one
JSON object a line: method, path, query, accept, content type, who). DIR/world.json is read again
for every request (and parsed again when its bytes changed):

    {"prefix": "/k8s",                      # served under this path ("" for none)
     "tokens": ["good"], "forbidden_tokens": ["bad"],
     "objects": {"pods": [...], "deployments": [...], ...},   # whole objects, by plural
     "forbid": ["statefulsets"],            # plurals whose lists are refused with 403
     "hang": ["pods"],                      # plurals whose lists are never answered
     "endless": {"pods": "items"},          # plurals whose lists never end: "items" (an item after
                                            # another), "text" (one string that goes on) or
                                            # "garbage" (bytes that are no JSON), until the client
                                            # goes away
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
import base64
import json
import os
import re
import ssl
import sys

from aiohttp import web

DIR = sys.argv[1]
PORT = int(sys.argv[2])

METADATA_ACCEPT = "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1"

# plural -> (group, version, kind, namespaced, short names)
RESOURCES = {
    "pods": ("", "v1", "Pod", True, ["po"]),
    "events": ("", "v1", "Event", True, ["ev"]),
    "services": ("", "v1", "Service", True, ["svc"]),
    "configmaps": ("", "v1", "ConfigMap", True, ["cm"]),
    "secrets": ("", "v1", "Secret", True, []),
    "persistentvolumeclaims": ("", "v1", "PersistentVolumeClaim", True, ["pvc"]),
    "nodes": ("", "v1", "Node", False, ["no"]),
    "namespaces": ("", "v1", "Namespace", False, ["ns"]),
    "deployments": ("apps", "v1", "Deployment", True, ["deploy"]),
    "statefulsets": ("apps", "v1", "StatefulSet", True, ["sts"]),
    "daemonsets": ("apps", "v1", "DaemonSet", True, ["ds"]),
    "jobs": ("batch", "v1", "Job", True, []),
    "cronjobs": ("batch", "v1", "CronJob", True, ["cj"]),
    "ingresses": ("networking.k8s.io", "v1", "Ingress", True, ["ing"]),
}
SCALABLE = ("deployments", "statefulsets")
VERBS = ["create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"]
# The query parameters of each verb (ListOptions, DeleteOptions, PatchOptions, ...); a server ignores
# names it does not know, so the client's own are kept in the request log for the tests to check.
LIST_QUERY = {"labelSelector", "fieldSelector", "limit", "continue", "resourceVersion", "resourceVersionMatch",
              "watch", "timeoutSeconds", "allowWatchBookmarks", "sendInitialEvents", "includeObject", "pretty"}
TABLE = "as=Table"


# The text of world.json last parsed and what it parsed to.
last_world = [None, None]


def world(own_copy=False):
    """What DIR/world.json holds now. A request that only reads shares the last parse while the
    file's bytes are the same (a world of 50,000 pods takes a second to parse, its bytes a few
    milliseconds to compare); one that changes the world parses its own copy."""
    with open(os.path.join(DIR, "world.json"), "rb") as f:
        text = f.read()
    if own_copy:
        return json.loads(text)
    if text != last_world[0]:
        last_world[0], last_world[1] = text, json.loads(text)
    return last_world[1]


def record(entry):
    with open(os.path.join(DIR, "requests.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def status(code, reason, message, details=None):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
            "message": message, "reason": reason, "code": code}
    if details:
        body["details"] = details
    return web.json_response(body, status=code)


def not_found():
    return status(404, "NotFound", "the server could not find the requested resource")


def not_allowed():
    return status(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")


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


def bump(w, obj):
    """Stores a change: the world's resource version goes up and the object takes it."""
    w["resourceVersion"] = str(int(w.get("resourceVersion", "100")) + 1)
    obj.setdefault("metadata", {})["resourceVersion"] = w["resourceVersion"]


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


def split_path(path):
    """(group, version, namespace, plural, name, subresource) of a resource path, or None. The name
    and the subresource are None on a collection path; an empty segment is no path at all. As the
    API server does, the path is taken decoded (so "%2F" is a "/") and the slashes at its ends are
    dropped before it is split: ".../pods/%2F" is the collection of pods, ".../pods/web-1%2F" is the
    pod web-1 and ".../pods/a%2Fb" the subresource "b" of the pod "a"."""
    parts = path.strip("/").split("/")
    if any(p == "" for p in parts):
        return None
    if len(parts) >= 3 and parts[0] == "api" and parts[1] == "v1":
        group, version, rest = "", "v1", parts[2:]
    elif len(parts) >= 4 and parts[0] == "apis":
        group, version, rest = parts[1], parts[2], parts[3:]
    else:
        return None
    namespace = None
    if len(rest) >= 3 and rest[0] == "namespaces":
        namespace, rest = rest[1], rest[2:]
    if not 1 <= len(rest) <= 3:
        return None
    name = rest[1] if len(rest) >= 2 else None
    sub = rest[2] if len(rest) == 3 else None
    return group, version, namespace, rest[0], name, sub


def api_version(group, version):
    return version if not group else group + "/" + version


def discovery(path):
    if path == "/api":
        return {"kind": "APIVersions", "versions": ["v1"],
                "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": "127.0.0.1"}]}
    groups = sorted({r[0] for r in RESOURCES.values() if r[0]})
    if path == "/apis":
        return {"kind": "APIGroupList", "apiVersion": "v1", "groups": [
            {"name": g, "versions": [{"groupVersion": g + "/v1", "version": "v1"}],
             "preferredVersion": {"groupVersion": g + "/v1", "version": "v1"}} for g in groups]}
    for group in [""] + groups:
        base = "/api/v1" if not group else "/apis/" + group + "/v1"
        if path == base:
            resources = []
            for plural, (g, _, kind, namespaced, short) in RESOURCES.items():
                if g != group:
                    continue
                entry = {"name": plural, "singularName": kind.lower(), "namespaced": namespaced, "kind": kind,
                         "verbs": VERBS}
                if short:
                    entry["shortNames"] = short
                resources.append(entry)
                if plural in SCALABLE:
                    resources.append({"name": plural + "/scale", "singularName": "", "namespaced": True,
                                      "group": "autoscaling", "version": "v1", "kind": "Scale",
                                      "verbs": ["get", "patch", "update"]})
                if plural == "pods":
                    resources.append({"name": "pods/log", "singularName": "", "namespaced": True,
                                      "kind": "Pod", "verbs": ["get"]})
                    resources.append({"name": "pods/exec", "singularName": "", "namespaced": True,
                                      "kind": "PodExecOptions", "verbs": ["create", "get"]})
            return {"kind": "APIResourceList", "apiVersion": "v1", "groupVersion": api_version(group, "v1"),
                    "resources": resources}
    return None


def accepts_json(accept):
    """Whether one of the Accept's media types is JSON (or any type)."""
    if not accept:
        return True
    for part in accept.split(","):
        if part.split(";")[0].strip() in ("application/json", "*/*", "application/*"):
            return True
    return False


def wants_table(accept):
    first = accept.split(",")[0]
    return TABLE in first.replace(" ", "") and "g=meta.k8s.io" in first


def selected(items, query):
    """The items that the label and field selectors of `query` keep (equality terms only)."""
    labels = query.get("labelSelector")
    if labels:
        terms = []
        for term in labels.split(","):
            if "!=" in term:
                k, v = term.split("!=", 1)
                terms.append((k, v, False))
            elif "=" in term:
                k, v = term.split("=", 1)
                terms.append((k.rstrip("="), v, True))
            else:
                raise ValueError("unable to parse requirement: " + term)
        items = [o for o in items if all((o.get("metadata", {}).get("labels", {}).get(k) == v) == eq
                                         for k, v, eq in terms)]
    fields = query.get("fieldSelector")
    if fields:
        for term in fields.split(","):
            k, _, v = term.partition("=")
            k = k.rstrip("=")
            if k not in ("metadata.name", "metadata.namespace"):
                raise ValueError('field label not supported: ' + k)
            items = [o for o in items if o.get("metadata", {}).get(k.split(".")[1]) == v]
    return items


def age(obj):
    return "5m"


def table(kind, items, with_object="Metadata"):
    """A meta.k8s.io/v1 Table of the items, as the server prints them for kubectl get."""
    columns = [("Name", "string")]
    if kind == "Pod":
        columns += [("Ready", "string"), ("Status", "string"), ("Restarts", "string")]
    elif kind in ("Deployment", "StatefulSet"):
        columns += [("Ready", "string")]
    columns += [("Age", "string")]
    rows = []
    for o in items:
        meta = o.get("metadata", {})
        cells = [meta.get("name", "")]
        if kind == "Pod":
            statuses = o.get("status", {}).get("containerStatuses", [])
            containers = o.get("spec", {}).get("containers", [])
            cells += ["%d/%d" % (sum(1 for c in statuses if c.get("ready")), len(containers)),
                      o.get("status", {}).get("phase", "Pending"),
                      str(sum(c.get("restartCount", 0) for c in statuses))]
        elif kind in ("Deployment", "StatefulSet"):
            cells += ["%d/%d" % (o.get("status", {}).get("readyReplicas", 0), o.get("spec", {}).get("replicas", 1))]
        cells.append(age(o))
        row = {"cells": cells}
        if with_object != "None":
            row["object"] = {"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1", "metadata": meta}
        rows.append(row)
    return {"kind": "Table", "apiVersion": "meta.k8s.io/v1", "metadata": {},
            "columnDefinitions": [{"name": n, "type": t, "format": "name" if n == "Name" else "",
                                   "description": "", "priority": 0} for n, t in columns],
            "rows": rows}


def typed(obj, group, version, kind):
    shown = dict(obj)
    shown.setdefault("apiVersion", api_version(group, version))
    shown.setdefault("kind", kind)
    metadata = dict(obj.get("metadata", {}))  # the stored object's own stays as it is
    metadata.setdefault("resourceVersion", "1")
    shown["metadata"] = metadata
    return shown


async def handle(request):
    w = world(own_copy=request.method not in ("GET", "HEAD"))
    prefix = w.get("prefix", "")
    path = request.path
    entry = {"method": request.method, "path": request.raw_path.split("?")[0], "query": request.query_string,
             "accept": request.headers.get("Accept", ""),
             "contentType": request.headers.get("Content-Type", ""),
             "host": request.headers.get("Host", ""), "body": await request.text(),
             "wsProtocol": request.headers.get("Sec-WebSocket-Protocol", ""),
             "userAgent": request.headers.get("User-Agent", "")}
    user, refusal = who(request, w)
    entry["who"] = user or ""
    # Whether the request reaches a whole collection (a list, a watch, a create or a delete of all).
    parsed = split_path(path[len(prefix):] if prefix and path.startswith(prefix + "/") else path)
    entry["collection"] = parsed is not None and parsed[4] is None
    record(entry)
    if refusal is not None:
        return refusal
    if prefix:
        if not path.startswith(prefix + "/"):
            return not_found()
        path = path[len(prefix):]
    if path == "/version":
        if request.method != "GET":
            return not_allowed()
        version = w.get("version", "v1.32.0")
        return web.json_response({"major": "1", "minor": "32", "gitVersion": version, "gitCommit": "fake",
                                  "gitTreeState": "clean", "buildDate": "2024-12-11T12:00:00Z",
                                  "goVersion": "go1.23", "compiler": "gc", "platform": "linux/amd64"})
    doc = discovery(path)
    if doc is not None:
        return web.json_response(doc) if request.method == "GET" else not_allowed()
    parsed = split_path(path)
    if parsed is None:
        return not_found()
    group, version, namespace, plural, name, sub = parsed
    known = RESOURCES.get(plural)
    if known is None or known[0] != group or known[1] != version or (namespace is not None and not known[3]):
        return not_found()
    if name is None:
        return await collection(request, w, entry, user, group, version, namespace, plural)
    if namespace is None and known[3]:
        # A namespaced kind has no object path outside a namespace.
        return not_found()
    if sub == "log" and plural == "pods":
        return await pod_log(request, w, namespace, name) if request.method == "GET" else not_allowed()
    if sub == "exec" and plural == "pods":
        return await pod_exec(request, w, namespace, name) if request.method in ("GET", "POST") else not_allowed()
    if sub == "scale" and plural in SCALABLE:
        return await scale(request, w, entry, group, version, namespace, plural, name)
    if sub is not None:
        return not_found()
    return await change(request, w, entry, group, version, namespace, plural, name)


def forbidden_list(w, user, group, namespace, plural, verb):
    if plural not in w.get("forbid", []):
        return None
    where = ' in the namespace "%s"' % namespace if namespace else " at the cluster scope"
    resource = plural + ("." + group if group else "")
    return status(403, "Forbidden", '%s is forbidden: User "%s" cannot %s resource "%s" in API group "%s"%s'
                  % (resource, user, verb, plural, group, where))


def in_scope(w, plural, namespace):
    return [o for o in w.get("objects", {}).get(plural, [])
            if namespace is None or o.get("metadata", {}).get("namespace") == namespace]


async def endless(request, kind, how):
    """A list answer that goes on until the client stops reading it."""
    response = web.StreamResponse(headers={"Content-Type": "application/json"})
    response.enable_chunked_encoding()
    await response.prepare(request)
    head = {"items": '{"kind":"%sList","apiVersion":"v1","metadata":{},"items":[' % kind,
            "text": '{"kind":"%sList","apiVersion":"v1","metadata":{},"items":[{"metadata":{"name":"' % kind,
            "garbage": '{"kind":"%sList","items":[{"metadata":' % kind}[how]
    piece = {"items": '{"metadata":{"name":"p","namespace":"shop"}},' * 512,
             "text": "x" * 65536,
             "garbage": "}{\x00]" * 4096}[how]
    try:
        await response.write(head.encode())
        while request.transport is not None and not request.transport.is_closing():
            await response.write(piece.encode())
            await asyncio.sleep(0)  # the server's other requests go on meanwhile
    except (ConnectionResetError, ConnectionError, asyncio.CancelledError):
        pass
    return response


async def collection(request, w, entry, user, group, version, namespace, plural):
    """list (paged with limit and continue), watch, create (POST) and deletecollection (DELETE)."""
    kind = RESOURCES[plural][2]
    query = request.query
    if request.method == "POST":
        return await create(request, w, entry, group, version, namespace, plural)
    if request.method not in ("GET", "DELETE"):
        return not_allowed()
    if request.method == "GET" and plural in w.get("hang", []):
        await asyncio.Event().wait()  # a server that never answers this list
    if request.method == "GET" and plural in w.get("endless", {}):
        return await endless(request, kind, w["endless"][plural])
    verb = "list" if request.method == "GET" else "deletecollection"
    if query.get("watch") in ("1", "true"):
        verb = "watch"
    refused = forbidden_list(w, user, group, namespace, plural, verb)
    if refused is not None:
        return refused
    try:
        items = selected(in_scope(w, plural, namespace), query)
    except ValueError as e:
        return status(400, "BadRequest", str(e))
    if request.method == "DELETE":
        # Every object the selectors keep is deleted, and the list of them answered.
        objects = w.setdefault("objects", {}).setdefault(plural, [])
        for o in items:
            objects.remove(o)
        bump(w, {})
        save_world(w)
        return web.json_response({"kind": kind + "List", "apiVersion": api_version(group, version),
                                  "metadata": {"resourceVersion": w["resourceVersion"]},
                                  "items": [typed(o, group, version, kind) for o in items]})
    if verb == "watch":
        return await watch(request, w, group, version, namespace, plural)
    accept = entry["accept"]
    if not accepts_json(accept):
        return status(406, "NotAcceptable", "only the following media types are accepted: application/json")
    start = 0
    token = query.get("continue")
    if token:
        try:
            start = int(base64.urlsafe_b64decode(token.encode()).decode().split(":")[1])
        except (ValueError, IndexError, UnicodeDecodeError):
            return status(400, "BadRequest", "continue key is not valid: " + token)
    limit = query.get("limit")
    meta = {"resourceVersion": w.get("resourceVersion", "100")}
    page = items[start:]
    if limit:
        try:
            count = int(limit)
        except ValueError:
            return status(400, "BadRequest", "limit: Invalid value: %s" % limit)
        if count > 0 and len(page) > count:
            page = page[:count]
            meta["continue"] = base64.urlsafe_b64encode(("%s:%d" % (plural, start + count)).encode()).decode()
            meta["remainingItemCount"] = len(items) - start - count
    if accept == METADATA_ACCEPT:
        if entry["contentType"] != "application/json":
            return status(400, "BadRequest", "a metadata list is asked with Content-Type application/json")
        return web.json_response({"kind": "PartialObjectMetadataList", "apiVersion": "meta.k8s.io/v1",
                                  "metadata": meta,
                                  "items": [{"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1",
                                             "metadata": o.get("metadata", {})} for o in page]})
    if wants_table(accept):
        body = table(kind, page, query.get("includeObject", "Metadata"))
        body["metadata"] = meta
        return web.json_response(body)
    return web.json_response({"kind": kind + "List", "apiVersion": api_version(group, version), "metadata": meta,
                              "items": [typed(o, group, version, kind) for o in page]})


async def watch(request, w, group, version, namespace, plural):
    """A watch: one JSON event a line (ADDED for what is there, unless a resourceVersion is given,
    then MODIFIED and DELETED as the world changes), until timeoutSeconds or the client leaves."""
    kind = RESOURCES[plural][2]
    query = request.query
    as_table = wants_table(request.headers.get("Accept", ""))
    response = web.StreamResponse(headers={"Content-Type": "application/json"})
    response.enable_chunked_encoding()
    await response.prepare(request)

    def shown(o):
        if as_table:
            return table(kind, [o], query.get("includeObject", "Metadata"))
        return typed(o, group, version, kind)

    def keyed(wd):
        return {(o.get("metadata", {}).get("namespace"), o.get("metadata", {}).get("name")): o
                for o in selected(in_scope(wd, plural, namespace), query)}

    async def send(kind_of_event, o):
        await response.write((json.dumps({"type": kind_of_event, "object": shown(o)}) + "\n").encode())

    seen = keyed(w)
    since = query.get("resourceVersion", "")
    if since in ("", "0"):
        for o in seen.values():
            await send("ADDED", o)
    limit = float(query.get("timeoutSeconds", "1800"))
    loop = asyncio.get_running_loop()
    end = loop.time() + limit
    while loop.time() < end:
        await asyncio.sleep(0.05)
        now = keyed(world())
        for k, o in now.items():
            if k not in seen:
                await send("ADDED", o)
            elif o.get("metadata", {}).get("resourceVersion") != seen[k].get("metadata", {}).get("resourceVersion"):
                await send("MODIFIED", o)
        for k, o in seen.items():
            if k not in now:
                await send("DELETED", o)
        seen = now
    await response.write_eof()
    return response


async def create(request, w, entry, group, version, namespace, plural):
    kind = RESOURCES[plural][2]
    try:
        body = json.loads(entry["body"])
    except ValueError:
        return status(400, "BadRequest", "the body is not JSON")
    name = body.get("metadata", {}).get("name")
    if not name:
        return status(422, "Invalid", '%s "" is invalid: metadata.name: Required value: name or generateName '
                      'is required' % kind)
    if namespace is not None:
        body["metadata"]["namespace"] = namespace
    objects = w.setdefault("objects", {}).setdefault(plural, [])
    if any(o.get("metadata", {}).get("name") == name and o.get("metadata", {}).get("namespace") == namespace
           for o in objects):
        resource = plural + ("." + group if group else "")
        return status(409, "AlreadyExists", '%s "%s" already exists' % (resource, name),
                      {"name": name, "group": group, "kind": plural})
    bump(w, body)
    objects.append(body)
    save_world(w)
    return web.json_response(typed(body, group, version, kind), status=201)


def find(w, namespace, plural, name):
    objects = w.setdefault("objects", {}).setdefault(plural, [])
    found = [o for o in objects if o.get("metadata", {}).get("name") == name and
             (namespace is None or o.get("metadata", {}).get("namespace") == namespace)]
    return objects, (found[0] if found else None)


def missing(group, plural, name):
    resource = plural + ("." + group if group else "")
    return status(404, "NotFound", '%s "%s" not found' % (resource, name),
                  {"name": name, "group": group, "kind": plural})


def read_patch(entry):
    if entry["contentType"] not in ("application/merge-patch+json", "application/strategic-merge-patch+json",
                                    "application/json-patch+json"):
        return None, status(415, "UnsupportedMediaType", "the body of the request was in an unknown format, "
                            "accepted media types include: application/json-patch+json, "
                            "application/merge-patch+json, application/apply-patch+yaml")
    try:
        patch = json.loads(entry["body"])
    except ValueError:
        return None, status(400, "BadRequest", "the patch is not JSON")
    if entry["contentType"] == "application/json-patch+json" or not isinstance(patch, dict):
        return None, status(415, "UnsupportedMediaType", "only merge patches are served here")
    return patch, None


async def scale(request, w, entry, group, version, namespace, plural, name):
    """The scale subresource (autoscaling/v1 Scale) of a Deployment or StatefulSet."""
    objects, target = find(w, namespace, plural, name)
    if target is None:
        return missing(group, plural, name)

    def as_scale():
        meta = target.get("metadata", {})
        return {"kind": "Scale", "apiVersion": "autoscaling/v1",
                "metadata": {"name": name, "namespace": meta.get("namespace"),
                             "resourceVersion": meta.get("resourceVersion", "1")},
                "spec": {"replicas": target.get("spec", {}).get("replicas", 1)},
                "status": {"replicas": target.get("status", {}).get("replicas", 0), "selector": ""}}
    if request.method == "GET":
        return web.json_response(as_scale())
    if request.method == "PATCH":
        patch, refused = read_patch(entry)
        if refused is not None:
            return refused
    elif request.method == "PUT":
        try:
            patch = json.loads(entry["body"])
        except ValueError:
            return status(400, "BadRequest", "the body is not JSON")
    else:
        return not_allowed()
    replicas = patch.get("spec", {}).get("replicas")
    if replicas is not None:
        if not isinstance(replicas, int) or replicas < 0:
            return status(422, "Invalid", 'Scale.autoscaling "%s" is invalid: spec.replicas: Invalid value: %s: '
                          'must be greater than or equal to 0' % (name, json.dumps(replicas)))
        target.setdefault("spec", {})["replicas"] = replicas
        bump(w, target)
        save_world(w)
    return web.json_response(as_scale())


def delete_options(entry, query):
    """The DeleteOptions of a body (empty or JSON) and the query, or a Status answer."""
    options = {}
    if entry["body"]:
        if entry["contentType"].split(";")[0] not in ("application/json", "application/yaml", ""):
            return None, status(415, "UnsupportedMediaType", "the body of the request was in an unknown format")
        try:
            options = json.loads(entry["body"])
        except ValueError:
            return None, status(400, "BadRequest", "the body is not DeleteOptions")
        if not isinstance(options, dict) or options.get("kind", "DeleteOptions") != "DeleteOptions":
            return None, status(400, "BadRequest", "the body is not DeleteOptions")
    policy = options.get("propagationPolicy", query.get("propagationPolicy"))
    if policy is not None and policy not in ("Orphan", "Background", "Foreground"):
        return None, status(422, "Invalid", "propagationPolicy: Unsupported value: " + json.dumps(policy))
    return options, None


async def change(request, w, entry, group, version, namespace, plural, name):
    """GET, PUT, PATCH and DELETE of one object."""
    known = RESOURCES[plural]
    objects, target = find(w, namespace, plural, name)
    if request.method not in ("GET", "PUT", "PATCH", "DELETE"):
        return not_allowed()
    if target is None:
        return missing(group, plural, name)
    resource = plural + ("." + group if group else "")
    if request.method == "GET":
        if not accepts_json(entry["accept"]):
            return status(406, "NotAcceptable", "only the following media types are accepted: application/json")
        if wants_table(entry["accept"]):
            return web.json_response(table(known[2], [target]))
        return web.json_response(typed(target, group, version, known[2]))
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
        options, refused = delete_options(entry, request.query)
        if refused is not None:
            return refused
        if "All" in options.get("dryRun", []) or "All" in request.query.getall("dryRun", []):
            return web.json_response(typed(target, group, version, known[2]))
        if target.get("metadata", {}).get("finalizers"):
            target["metadata"]["deletionTimestamp"] = "2024-05-01T08:00:00Z"
            bump(w, target)
            save_world(w)
            return web.json_response(target)
        objects.remove(target)
        bump(w, {})
        save_world(w)
        return web.json_response({"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Success",
                                  "details": {"name": name, "group": group, "kind": plural,
                                              "uid": target.get("metadata", {}).get("uid", "")}})
    patch, refused = read_patch(entry)
    if refused is not None:
        return refused
    merge(target, patch)
    target.setdefault("metadata", {})["resourceVersion"] = str(
        int(target["metadata"].get("resourceVersion", "1")) + 1)
    save_world(w)
    return web.json_response(target)


LOG_QUERY = {"container", "follow", "sinceSeconds", "sinceTime", "tailLines", "timestamps", "limitBytes",
             "previous", "pretty", "insecureSkipTLSVerifyBackend"}


async def pod_log(request, w, namespace, pod):
    """A pod's log: PodLogOptions in any order, each at most once; followed when follow is true."""
    names = [pair.split("=", 1)[0] for pair in request.query_string.split("&") if pair]
    if len(set(names)) != len(names):
        return status(400, "BadRequest", "a log option is given twice: " + request.query_string)
    for number in ("sinceSeconds", "tailLines", "limitBytes"):
        value = request.query.get(number)
        if value is not None and not value.isdigit():
            return status(400, "BadRequest", "%s: Invalid value: %s" % (number, value))
    if "sinceSeconds" in names and "sinceTime" in names:
        return status(422, "Invalid", "at most one of `sinceTime` or `sinceSeconds` may be specified")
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
    if log.get("hold") and request.query.get("follow") in ("true", "1"):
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
    names = {pair.split("=", 1)[0] for pair in request.query_string.split("&") if pair}
    if names - {"stdout", "stderr", "stdin", "tty", "container", "command"} or "command" not in names:
        return status(400, "BadRequest", "unexpected query: " + request.query_string)
    if request.query.get("stdout") != "true" or request.query.get("stderr") != "true":
        # These tests' commands all read both streams; another client's choice is told plainly.
        return status(400, "BadRequest", "this server serves commands with stdout and stderr: "
                      + request.query_string)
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
