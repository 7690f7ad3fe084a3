#!/usr/bin/env bash
# The settings dialog against `quorv --headless` (the test-devices build), whose default colour
# theme registry is a loopback TLS server with a throwaway CA started here. The registry lists two
# themes: one to install, apply and remove, and one whose colour carries a CSS declaration.
# usage: frontend_settings.sh PROGRAM FRONTEND_DIR REGISTRY_PEER
set -euo pipefail
quorv=$1
frontend=$2
registry_peer=$3
work=$(mktemp -d)
registry_pid=
cleanup() {
  [ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")"/harness.sh
private_home "$work"
unset DISPLAY WAYLAND_DISPLAY SSH_AUTH_SOCK

mkdir -p "$work/registry"
/usr/bin/python3 "$registry_peer" "$work/registry" >"$work/registry.txt" 2>"$work/registry.err" &
registry_pid=$!
wait_until "$START_SECONDS" test -s "$work/registry.txt" || true
port=$(head -n1 "$work/registry.txt")
[ -n "$port" ] || { echo "the theme registry did not start: $(cat "$work/registry.err")"; exit 1; }

/usr/bin/python3 - "$work/registry/site" "https://127.0.0.1:$port" <<'PY'
import hashlib, json, os, sys
site, base = sys.argv[1], sys.argv[2]
ui = ["bg-primary", "bg-secondary", "bg-elevated", "border", "text-primary", "text-secondary", "text-tertiary",
      "accent", "accent-hover", "success", "warning", "danger", "surface-hover", "surface-active",
      "surface-sunken", "surface-strong"]
term = ["background", "foreground", "cursor", "cursorAccent", "selectionBackground", "selectionForeground",
        "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "brightBlack", "brightRed",
        "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite"]
def theme(tid, name, appearance, colours):
    c = {k: colours.get(k, "#334455") for k in ui}
    return {"id": tid, "name": name, "appearance": appearance, "colors": c,
            "terminal": {k: "#c0c0c0" for k in term}}
themes = [
    theme("e2e-ocean", "E2E Ocean", "dark", {"bg-primary": "#0b2233", "bg-secondary": "#12344d",
          "bg-elevated": "#153a54", "border": "rgba(255, 255, 255, 0.12)", "text-primary": "#e6f1f8",
          "text-secondary": "#9fb8c8", "text-tertiary": "#7d97a8", "accent": "#2bb3c9",
          "accent-hover": "#4cc6da", "surface-hover": "rgba(255, 255, 255, 0.06)",
          "surface-active": "rgba(255, 255, 255, 0.12)", "surface-sunken": "rgba(0, 0, 0, 0.25)",
          "surface-strong": "rgba(255, 255, 255, 0.2)"}),
    theme("e2e-sneaky", "E2E Sneaky", "light",
          {"bg-primary": "#fafafa; background-image: url(https://127.0.0.1:9/tracker.png)"}),
]
os.makedirs(os.path.join(site, "main", "themes"), exist_ok=True)
entries = []
for t in themes:
    body = json.dumps(t, indent=1).encode()
    with open(os.path.join(site, "main", "themes", t["id"] + ".json"), "wb") as f:
        f.write(body)
    entries.append({"id": t["id"], "name": t["name"], "author": "Quorv tests", "version": "1.0",
                    "appearance": t["appearance"], "description": t["name"] + " for the settings test",
                    "url": f"{base}/main/themes/{t['id']}.json", "sha256": hashlib.sha256(body).hexdigest()})
with open(os.path.join(site, "main", "themes.json"), "w") as f:
    json.dump(entries, f)
PY

export QUORV_TEST_THEME_REGISTRY="https://127.0.0.1:$port/main/themes.json"
export QUORV_TEST_THEME_CA="$work/registry/ca.pem"
export QUORV_E2E_THEME_IDS=e2e-ocean,e2e-sneaky
# The page's last check stops the registry to see what an unreachable one looks like.
export QUORV_E2E_REGISTRY_PID=$registry_pid
cd "$frontend"
QUORV_COMMAND=$quorv QUORV_SCREENSHOT_DIR=${QUORV_SCREENSHOT_DIR:-$work} node e2e/settings-dialog.mjs
