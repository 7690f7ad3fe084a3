// Helper programs of the X11 set-up (xauth): each runs in a process group of its own, ends with
// the application (the kernel kills it when the thread that started it goes), and is killed with
// its whole group when it outlives its time limit.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quorv::x11 {

struct ChildRun {
    int exit_code = -1;  // -1 when ended by a signal
    std::string output;  // standard output as printed
};

// Runs `program` (a path, not looked up in PATH) with `args`, the application's environment with
// `environment` added or replaced, standard input and error on /dev/null and standard output
// collected. Fails when it cannot start or does not end within `limit` (then it has been killed).
boost::asio::awaitable<Result<ChildRun>> run_child(
    std::string program, std::vector<std::string> args,
    std::vector<std::pair<std::string, std::string>> environment, std::chrono::steady_clock::duration limit);

}  // namespace quorv::x11
