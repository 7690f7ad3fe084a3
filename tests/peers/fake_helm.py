#!/usr/bin/python3
"""A stand-in helm for the Helm action tests, put on PATH as "helm".

Appends one JSON line to $QUORV_FAKE_HELM_DIR/calls.jsonl: its arguments, and for the file after
--kubeconfig its permission bits (octal text), its folder's and its text. Then writes the stdout
and stderr of $QUORV_FAKE_HELM_DIR/answer.json ({"stdout": "...", "stderr": "...", "exit": 0}) and
exits with its "exit".
"""

import json
import os
import stat
import sys

folder = os.environ["QUORV_FAKE_HELM_DIR"]
args = sys.argv[1:]
call = {"args": args}
if "--kubeconfig" in args:
    path = args[args.index("--kubeconfig") + 1]
    try:
        call["mode"] = oct(stat.S_IMODE(os.lstat(path).st_mode))[2:]
        call["folderMode"] = oct(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode))[2:]
        with open(path) as f:
            call["kubeconfig"] = f.read()
    except OSError as e:
        call["error"] = str(e)
with open(os.path.join(folder, "calls.jsonl"), "a") as f:
    f.write(json.dumps(call) + "\n")
with open(os.path.join(folder, "answer.json")) as f:
    answer = json.load(f)
sys.stdout.write(answer.get("stdout", ""))
sys.stderr.write(answer.get("stderr", ""))
sys.exit(answer.get("exit", 0))
