# Sourced by the window tests before their X session, with E2E naming the folder of the end-to-end
# tests: harness.sh, a private window home in a new WORK, the clean-up at the end, the page's
# report collector with the page script, and the private X server the session runs on. POSIX sh.
. "$E2E/harness.sh"
WORK=$(mktemp -d)
window_home "$WORK"
SERVER_PID=
# window_test_cleanup: ends the collector and removes WORK. A test with more to end sets its own
# EXIT trap, which calls this last.
window_test_cleanup() {
    end_processes "$SERVER_PID"
    remove_work "$WORK"
}
trap window_test_cleanup EXIT

# page_script SCRIPT [SED_ARG...]: starts the collector that tells the page its steps
# (window_fullscreen/step_server.py, or the one REPORT_COLLECTOR names) and writes the page prelude
# and SCRIPT, with the collector's address and the other sed arguments filled in, as
# WORK/page_script.js.
page_script() {
    page_script_source=$1
    shift
    start_reports "${REPORT_COLLECTOR:-$E2E/window_fullscreen/step_server.py}" "$WORK"
    cat "$E2E/page_prelude.js" "$page_script_source" |
        sed -e "s|__REPORT_URL__|http://127.0.0.1:$PORT/report|" "$@" >"$WORK/page_script.js"
}

# in_x_server GEOMETRY COMMAND [ARG...]: COMMAND on a private Xvfb of that screen (with E2E_DIR
# set to E2E for x_session.sh); its status.
in_x_server() {
    E2E_DIR=$E2E
    export E2E_DIR
    "$E2E/../support/in_x_server.sh" "$@"
}
