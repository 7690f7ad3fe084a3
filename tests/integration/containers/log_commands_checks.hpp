// The log commands' main cases on a real engine, shared by the programs that open one (Podman here,
// dockerd here, dockerd behind a saved SSH session): a finished container's log read once, a log
// followed while its container prints until the page stops it, and a stop sent right after its
// start. Each check drives the harness's dispatcher on the engine registered under `key` and makes
// its containers through `engine` (on the engine's own socket).
#pragma once

#include <string>

#include "log_commands_harness.hpp"
#include "logs_checks.hpp"

namespace quorv::containers_test {

// A container's script that prints "one", "two" and "x\001y" (the marker byte, which the log
// leaves out), with its terminal's line feeds kept (kKeepLineFeeds): the log reads "one\ntwo\nxy\n".
inline const std::string kThreeLines =
    std::string(kKeepLineFeeds) + "echo one; echo two; printf 'x\\001y\\n'";

struct LogCommandsBench {
    LogCommandsHarness& harness;
    LogsEngine& engine;
    std::string key;
};

// A container that printed its lines and exited, with and without a terminal: its whole log
// arrives once, then the end line, and the channel ends.
void check_finished_log_read_once(const LogCommandsBench& bench);
// A running container's numbered lines written after the follow started arrive in order; the
// follow keeps running until ctr_logs_stop ends its channel without a status line.
void check_follow_until_page_stop(const LogCommandsBench& bench);
// ctr_logs_stop sent right behind its ctr_logs, three times on one stream id, ends each channel
// without a status line and leaves no stream behind.
void check_stop_right_after_start(const LogCommandsBench& bench);

}  // namespace quorv::containers_test
