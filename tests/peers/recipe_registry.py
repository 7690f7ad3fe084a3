#!/usr/bin/python3
"""A recipe registry over TLS on 127.0.0.1, and the same site over plain http, for tests.

    recipe_registry.py WORKDIR [--sample]

Makes a throwaway CA (WORKDIR/ca.pem; its key is deleted once the server certificate is signed)
and serves WORKDIR/site over HTTPS on a free port and over plain HTTP on another; the first line
of output is "<https port> <http port>". With --sample it first writes site/recipes.json listing
two sample recipes (disk-usage, clean-tmp) served beside it, with their digests.

Besides the files: /status/<code> answers that status with an empty body; /broken/<n> promises
n + 100 bytes, sends n and closes; /redirect/<n>/<path> redirects n times before it sends /<path>;
/to-http/<path> redirects to /<path> on the plain http port; /held/<path> sends nothing while
WORKDIR/held exists (until the client hangs up, logged as "<scheme> hung up <path>"), else
/<path>. Every request is appended to
WORKDIR/requests.log as "<scheme> <path>".
"""
import hashlib
import json
import os
import sys

from registry_site import RegistryHandler, serve_pair

SAMPLES = [
    ("disk-usage", "Disk usage", "benign", "df -h\ndu -sh \"$TARGET\"\n",
     "# param: TARGET | Folder to measure | /var/log\n"),
    ("clean-tmp", "Clean a folder", "destructive", "rm -rf \"$DIR\"/*\n",
     "# param: DIR | Folder to empty\n"),
]



def write_sample(site, base_url):
    entries = []
    os.makedirs(os.path.join(site, "recipes"), exist_ok=True)
    for rid, name, danger, script, params in SAMPLES:
        body = (f"#!/usr/bin/env bash\n# @quorv-recipe\n# id: {rid}\n# name: {name}\n"
                f"# description: {name} (sample)\n# danger: {danger}\n{params}# @end\n{script}").encode()
        with open(os.path.join(site, "recipes", rid + ".sh"), "wb") as f:
            f.write(body)
        entries.append({"id": rid, "name": name, "version": "1.0.0", "description": name + " (sample)",
                        "author": "Quorv tests", "repo": "quorv-tests/recipes", "tags": ["sample"],
                        "targets": ["debian"], "danger": danger, "url": f"{base_url}/recipes/{rid}.sh",
                        "sha256": hashlib.sha256(body).hexdigest()})
    with open(os.path.join(site, "recipes.json"), "w") as f:
        json.dump(entries, f, indent=2)


class Handler(RegistryHandler):
    def do_GET(self):
        self.log_request_line(f"{self.scheme} {self.path}")
        parts = self.path.split("/")
        if self.answer_status(parts) or self.answer_redirects(parts) or self.answer_held(parts):
            return
        super().do_GET()


def main():
    sample = "--sample" in sys.argv[2:]
    serve_pair(Handler, sys.argv[1], write_sample if sample else None)


if __name__ == "__main__":
    main()
