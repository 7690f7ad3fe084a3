// A child run to its end with both output streams captured whole: the short probes of the
// toolchain and the runs of "wsl.exe". Optionally within a time limit, after which the child's
// whole group is killed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "process/child.hpp"

namespace quorv::process {

struct Captured {
    std::string out;  // raw bytes
    std::string err;  // raw bytes
    int code = 0;     // 128 + N after signal N
};

// The failure of a captured run: it did not start (`started` false, the system's text), a read or
// the wait failed, or time ran out (`timed_out`).
struct RunFailure {
    bool started = false;
    bool timed_out = false;
    std::string message;
};

using CaptureResult = std::variant<Captured, RunFailure>;

// Runs the child on the caller's executor; no thread is blocked while it runs.
boost::asio::awaitable<CaptureResult> run_captured(
    ChildSpec spec, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace quorv::process
