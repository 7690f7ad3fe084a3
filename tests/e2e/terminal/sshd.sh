# Sourced by the terminal's end-to-end scripts: a key-only OpenSSH sshd on 127.0.0.1 for the
# throw-away user quorvterm, with its host key, configuration and client key in "$WORK/sshd".
# Needs root (it creates the user and runs sshd). Sets SSHD_PORT, SSHD_PID, SSH_USER, SSH_KEY.
# SSHD_EXTRA_CONFIG, when set, holds more sshd_config lines (e.g. a SetEnv for the sessions).
SSH_USER=quorvterm
start_sshd() {
    local dir="$WORK/sshd"
    mkdir -p "$dir"
    # sshd reads the authorized keys as the user: the folders on the way must be open to it.
    chmod 755 "$WORK" "$dir"
    id "$SSH_USER" >/dev/null 2>&1 || useradd -m -s /bin/sh "$SSH_USER" 2>/dev/null || id "$SSH_USER" >/dev/null
    # Without PAM, sshd refuses a locked account: "*" has no password and is not locked.
    usermod -p '*' "$SSH_USER"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key"
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    chmod 644 "$dir/authorized_keys"
    SSH_KEY="$dir/client_key"
    SSHD_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$dir/sshd_config" <<CONFIG
Port $SSHD_PORT
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AllowUsers $SSH_USER
${SSHD_EXTRA_CONFIG:-}
CONFIG
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    SSHD_PID=$!
    wait_until "$START_SECONDS" sshd_listening && return 0
    cat "$dir/sshd.log"
    echo "sshd did not start"
    return 1
}
# sshd_listening: sshd (SSHD_PID) accepts connections on SSHD_PORT; when it has ended, the wait
# (wait_until in harness.sh, sourced before) stops at once.
sshd_listening() {
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $SSHD_PORT), 0.2)" 2>/dev/null && return 0
    kill -0 "$SSHD_PID" 2>/dev/null || wait_until_end=0
    return 1
}
stop_sshd() {
    [ -n "${SSHD_PID:-}" ] && kill "$SSHD_PID" 2>/dev/null || true
}
# ssh_page_script E2E SCRIPT [SED_ARG...]: writes the page prelude, terminal/page_ssh.js and SCRIPT
# (the page script of a window test on this sshd) as "$WORK/page_script.js", with the report
# collector's address (PORT, from start_reports), this sshd's port, user and key and the other sed
# arguments filled in.
ssh_page_script() {
    local e2e=$1 script=$2
    shift 2
    cat "$e2e/page_prelude.js" "$e2e/terminal/page_ssh.js" "$script" |
        sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" -e "s|__SSH_PORT__|$SSHD_PORT|" \
            -e "s|__SSH_USER__|$SSH_USER|g" -e "s|__SSH_KEY__|$SSH_KEY|" "$@" >"$WORK/page_script.js"
}
