// Runs "wsl.exe" once on the process runner: found on the search path, standard input from the
// null device, both output streams captured, waited for within a time limit (then killed). The
// answer is the program's output as text, or one sentence that says what went wrong.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorv::wsl {

inline constexpr const char* kWslProgram = "wsl.exe";

// Exit 0: standard output, decoded (not trimmed). Otherwise the error's sentence is one of
// "wsl.exe did not answer within {} seconds", "Failed to execute wsl.exe: {}", the decoded and
// trimmed standard error, or "wsl.exe exited with exit code: {}". Runs on the caller's executor
// without blocking a thread.
boost::asio::awaitable<Result<std::string>> run_wsl(std::vector<std::string> args,
                                                    std::chrono::milliseconds limit);

// "exit code: 1", or "exit code: 0x80000000" when the code's highest bit is set.
std::string exit_status_text(std::uint32_t code);

}  // namespace quorv::wsl
