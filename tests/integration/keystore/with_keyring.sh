#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (Secret Service),
# in a temporary home; the daemon ends with the bus, the folder is removed afterwards.
# The bus's own activation environment gets the temporary home too, and the command starts only
# once the unlocked daemon owns the Secret Service name: a request that came first would have the
# bus start a second daemon of its own, in the login user's real home and with a locked keyring.
set -u
work=$(mktemp -d /tmp/quorv-keyring.XXXXXX)
trap 'rm -rf "$work"' EXIT
dbus-run-session -- bash -c '
    work=$1; shift
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY
    dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR
    eval "$(printf %s keyring-test-password | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
    for _ in $(seq 600); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true" && break
        sleep 0.1
    done
    "$@"
' keyring "$work" "$@"
