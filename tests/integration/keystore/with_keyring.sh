#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (Secret Service),
# in a temporary home; the daemon ends with the bus, the folder is removed afterwards.
set -u
work=$(mktemp -d /tmp/quorv-keyring.XXXXXX)
trap 'rm -rf "$work"' EXIT
dbus-run-session -- bash -c '
    work=$1; shift
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY
    eval "$(printf %s keyring-test-password | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
    "$@"
' keyring "$work" "$@"
