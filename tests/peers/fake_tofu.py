#!/usr/bin/python3
"""A stand-in for the OpenTofu executable, for tests (no OpenTofu is packaged for Debian 12).

Installed as `tofu` (or `terraform`) on a test's PATH, as a copy of this file. It keeps what a
project's runs leave in its working folder, in files named .fake-tofu-*:

    .fake-tofu-state        the state's resource addresses, one a line
    .fake-tofu-workspaces   the workspaces, the current one first after "*"
    .fake-tofu-calls.jsonl  one line per call: {"prog", "argv", "cwd", "env"} (env: the TF_* variables)
                            ($FAKE_TOFU_LOG names another file)

and reads these settings there:

    .fake-tofu-plan-exit    the exit code of plan (default 2: changes pending)
    .fake-tofu-encrypted    state and plans are encrypted: plan, apply, show, output, state and
                            workspace refuse without TF_VAR_quorv_state_passphrase holding the
                            file's text
    .fake-tofu-unformatted  the files fmt lists (one a line); fmt -check then exits 3

What it does, by its arguments:

    version                      "OpenTofu v<FAKE_TOFU_VERSION or 1.8.0>" ("Terraform v1.5.7" as terraform)
    init, validate, test         a line of text each
    plan -out=F ... -json        -json lines; writes F (the plan's JSON form) unless it fails
    apply [-auto-approve] ... [F] applies F (refused when missing) or plans again; fills the state
    destroy                      empties the state
    show -json F                 prints F; fails when F is missing
    providers schema -json       a schema of one provider
    output -json                 two outputs, one sensitive
    state list                   the state's addresses (an error when the state file is missing)
    state mv A B, state rm A     renames or removes A in the state; state show A prints a heading
    import ADDR ID               adds ADDR to the state
    workspace list|new|select|delete [-force] NAME
    fmt [-check] -list=true      lists .fake-tofu-unformatted's names
and, anywhere in the arguments:
    -fake-flood=N                N MiB of numbered lines on stdout with one byte that is not UTF-8
                                 in the middle, lines on stderr beside them, then "flood end"
    -fake-crlf                   every line ends with CR LF
    -fake-signal                 ends by SIGTERM after its first line
    -fake-sleep=N                prints a line, then sleeps N seconds before it goes on
"""
import json
import os
import signal
import sys
import time

PROG = os.path.basename(sys.argv[0])
ARGS = sys.argv[1:]
CRLF = "-fake-crlf" in ARGS
OUT = sys.stdout.buffer
ERR = sys.stderr.buffer


def here(name):
    return os.path.join(os.getcwd(), ".fake-tofu-" + name)


def read(name, default=None):
    try:
        with open(here(name), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return default


def write(name, text):
    with open(here(name), "w", encoding="utf-8") as f:
        f.write(text)


def say(text, stream=None):
    end = b"\r\n" if CRLF else b"\n"
    (stream or OUT).write(text.encode() + end)
    (stream or OUT).flush()


def record():
    env = {k: v for k, v in os.environ.items() if k.startswith("TF_")}
    line = json.dumps({"prog": PROG, "argv": ARGS, "cwd": os.getcwd(), "env": env}) + "\n"
    with open(os.environ.get("FAKE_TOFU_LOG") or here("calls.jsonl"), "a", encoding="utf-8") as f:
        f.write(line)


def fail(text, code=1):
    say("Error: " + text, ERR)
    sys.exit(code)


def check_passphrase():
    wanted = read("encrypted")
    if wanted is not None and os.environ.get("TF_VAR_quorv_state_passphrase") != wanted.strip():
        fail("encrypted state: the passphrase variable quorv_state_passphrase is not set")


def json_line(message, kind="log", **more):
    say(json.dumps({"@level": "info", "@message": message, "type": kind, **more}))


PLAN = {
    "format_version": "1.2",
    "resource_changes": [
        {"address": "null_resource.web", "type": "null_resource", "name": "web",
         "provider_name": "registry.opentofu.org/hashicorp/null",
         "change": {"actions": ["create"], "before": None, "after": {"triggers": {"a": "1"}},
                    "after_sensitive": {}}},
    ],
    "output_changes": {"address": {"actions": ["create"]}},
}

SCHEMA = {
    "format_version": "1.0",
    "provider_schemas": {
        "registry.opentofu.org/hashicorp/null": {
            "provider": {"block": {}},
            "resource_schemas": {
                "null_resource": {"block": {"attributes": {
                    "id": {"type": "string", "computed": True},
                    "triggers": {"type": ["map", "string"], "optional": True, "description": "Values that replace it"},
                }}},
            },
            "data_source_schemas": {
                "null_data_source": {"block": {"attributes": {
                    "inputs": {"type": ["map", "string"], "optional": True, "description": "Values passed through"},
                    "outputs": {"type": ["map", "string"], "computed": True},
                }}},
            },
        }
    },
}

OUTPUTS = {
    "address": {"sensitive": False, "type": "string", "value": "10.0.0.1"},
    "password": {"sensitive": True, "type": "string", "value": "s3cret"},
}


def state():
    text = read("state")
    return None if text is None else [l for l in text.splitlines() if l]


def flood(mib):
    line = b"x" * 99
    lines = mib * 1024 * 1024 // 128
    for i in range(lines):
        OUT.write(b"%08d " % i + line + b"\n")
        if i == lines // 2:
            OUT.write(b"bad \xff\xfe byte\n")
        if i % 4096 == 0:
            ERR.write(b"progress %d\n" % i)
    OUT.write(b"flood end\n")
    OUT.flush()
    ERR.flush()


def workspaces():
    text = read("workspaces")
    if text is None:
        return ["default"], "default"
    names = [l for l in text.splitlines() if l]
    current = next((n[2:] for n in names if n.startswith("* ")), "default")
    return [n[2:] if n.startswith("* ") else n for n in names], current


def save_workspaces(names, current):
    write("workspaces", "".join(("* " if n == current else "") + n + "\n" for n in names))


def main():
    if ARGS[:1] == ["version"]:
        if PROG == "terraform":
            say("Terraform v1.5.7")
        else:
            say("OpenTofu v" + os.environ.get("FAKE_TOFU_VERSION", "1.8.0"))
        say("on linux_amd64")
        return 0
    record()
    for a in ARGS:
        if a.startswith("-fake-flood="):
            flood(int(a.split("=", 1)[1]))
            return 0
    for a in ARGS:
        if a.startswith("-fake-sleep="):
            say("sleeping")
            time.sleep(float(a.split("=", 1)[1]))
    if "-fake-signal" in ARGS:
        say("about to end by a signal")
        os.kill(os.getpid(), signal.SIGTERM)
    words = [a for a in ARGS if not a.startswith("-")]
    command = words[:1]
    if command == ["init"]:
        say("OpenTofu has been successfully initialized!")
        return 0
    if command in (["validate"], ["test"]):
        say("Success! The configuration is valid.")
        return 0
    if command == ["plan"]:
        check_passphrase()
        code = int((read("plan-exit") or "2").strip())
        json_line("OpenTofu 1.8.0", "version")
        if code == 1:
            fail("Invalid reference")
        out = next(a.split("=", 1)[1] for a in ARGS if a.startswith("-out="))
        with open(out, "w", encoding="utf-8") as f:
            json.dump(PLAN if code == 2 else {"format_version": "1.2", "resource_changes": []}, f)
        json_line("Plan: 1 to add, 0 to change, 0 to destroy.", "change_summary")
        return code
    if command == ["apply"]:
        check_passphrase()
        plan = words[-1] if len(words) > 1 else None
        if plan is not None:
            if not os.path.isfile(plan):
                fail("Failed to load \"%s\" as a plan file" % plan)
        elif "-auto-approve" not in ARGS:
            fail("No plan to apply and no -auto-approve")
        write("state", "null_resource.web\n")
        json_line("Apply complete! Resources: 1 added, 0 changed, 0 destroyed.", "change_summary")
        return 0
    if command == ["destroy"]:
        write("state", "")
        json_line("Destroy complete! Resources: 1 destroyed.", "change_summary")
        return 0
    if command == ["show"]:
        check_passphrase()
        plan = words[-1] if len(words) > 1 else None
        if plan is None or not os.path.isfile(plan):
            fail("Failed to read the given file as a state or plan file")
        with open(plan, encoding="utf-8") as f:
            OUT.write(f.read().encode())
        return 0
    if command == ["providers"]:
        OUT.write(json.dumps(SCHEMA).encode())
        return 0
    if command == ["output"]:
        check_passphrase()
        OUT.write(json.dumps(OUTPUTS).encode() + b"\n")
        return 0
    if command == ["state"]:
        check_passphrase()
        listed = state()
        if listed is None:
            fail("No state file was found!")
        sub = words[1:2]
        if sub == ["mv"]:
            if words[2] not in listed:
                fail("Invalid source address")
            write("state", "".join((words[3] if a == words[2] else a) + "\n" for a in listed))
            say("Successfully moved 1 object(s).")
            return 0
        if sub == ["rm"]:
            write("state", "".join(a + "\n" for a in listed if a != words[2]))
            say("Successfully removed 1 resource instance(s).")
            return 0
        if sub == ["show"]:
            say("# " + words[2] + ":")
            return 0
        for address in listed:
            say(address)
        return 0
    if command == ["import"]:
        listed = state() or []
        write("state", "".join(a + "\n" for a in listed + [words[1]]))
        say("Import successful!")
        return 0
    if command == ["workspace"]:
        check_passphrase()
        names, current = workspaces()
        sub, name = words[1], (words[2] if len(words) > 2 else None)
        if sub == "list":
            for n in names:
                say(("* " if n == current else "  ") + n)
        elif sub == "new":
            if name in names:
                fail('Workspace "%s" already exists' % name)
            names.append(name)
            save_workspaces(names, name)
            say('Created and switched to workspace "%s"!' % name)
        elif sub == "select":
            if name not in names:
                fail('Workspace "%s" doesn\'t exist.' % name)
            save_workspaces(names, name)
        elif sub == "delete":
            if name == current or name not in names:
                fail('Workspace "%s" cannot be deleted' % name)
            names.remove(name)
            save_workspaces(names, current)
        return 0
    if command == ["fmt"]:
        listed = [l for l in (read("unformatted") or "").splitlines() if l]
        for name in listed:
            say(name)
        return 3 if "-check" in ARGS and listed else 0
    fail("unknown command " + " ".join(ARGS))


sys.exit(main())
