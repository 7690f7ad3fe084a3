#!/usr/bin/python3
# A stand-in for podman or docker (installed under either name): records every argument list as one
# JSON line in "argv.log" beside itself, answers "info" with success unless "info-fails" lies there
# too, and "--version" with "<name> version 4.3.1". "run" prints "ran <image>" and, for a mounted
# password file, "vault-pass <mode> <its text>", and exits with 0. Anything else exits with 2.
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
name = os.path.basename(sys.argv[0])
with open(os.path.join(here, "argv.log"), "a", encoding="utf-8") as log:
    log.write(json.dumps([name] + sys.argv[1:]) + "\n")
args = sys.argv[1:]
if args[:1] == ["info"]:
    if os.path.exists(os.path.join(here, "info-fails")):
        print("Cannot connect to the " + name + " service", file=sys.stderr)
        sys.exit(1)
    print("4.3.1")
    sys.exit(0)
if args == ["--version"]:
    print(name + " version 4.3.1")
    sys.exit(0)
if args[:1] == ["run"]:
    for i, a in enumerate(args):
        if a == "-v" and args[i + 1].endswith(":/runner/.vault-pass:ro"):
            source = args[i + 1][: -len(":/runner/.vault-pass:ro")]
            with open(source, encoding="utf-8") as f:
                text = f.read().rstrip("\n")
            print("vault-pass %o %s" % (os.stat(source).st_mode & 0o777, text))
    print("ran " + next((a for a in args if a.startswith("ghcr.io") or a.endswith(":latest")), "?"))
    sys.exit(0)
sys.exit(2)
