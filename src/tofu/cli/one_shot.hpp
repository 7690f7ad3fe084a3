// One run of the OpenTofu tool in a project's folder, waited for, with both outputs kept: here as
// a child of the toolchain's runner, or over a live SSH connection. Here the executable is the one
// a run of the project would use (its pinned version, never another), but a missing version is
// never installed: "OpenTofu {} is not installed". Over SSH it is the remote shell's `tofu`, run by
// `/bin/sh` with its standard input ended.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "tofu/cli/quoting.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::tofu {

// How long a tool asked to end at quit gets before it is killed.
inline constexpr std::chrono::milliseconds kToolEndGrace{3000};
// How long a one-shot here may take before its process group is killed (the wait over SSH is the
// same for each message).
inline constexpr std::chrono::seconds kOneShotLimit{300};

// Where a one-shot runs: this machine (no connection) or the host of `connection`.
struct CliPlace {
    std::filesystem::path data_dir;
    const toolchain::ToolEnvironment* env = nullptr;
    std::shared_ptr<ssh::SharedConnection> connection;
    std::chrono::seconds limit = kOneShotLimit;  // here only
    // Added to the tool's environment (the state passphrase of an encrypted project); over SSH it
    // goes on standard input, never into the command.
    EnvPairs secrets;
};

struct CliOutput {
    std::string out;  // decoded, U+FFFD for bytes that are not UTF-8
    std::string err;
    int exit_code = 0;  // -1 over SSH when no status came (the connection went)
};

// Fails with "OpenTofu CLI not found", "OpenTofu {} is not installed", "Failed to run <what>: {}",
// "<what> did not finish within {} seconds" (here), or the SSH layer's sentence (over SSH). A non-zero exit
// is not a failure here.
boost::asio::awaitable<Result<CliOutput>> run_tofu_cli(CliPlace place, std::filesystem::path folder,
                                                       std::vector<std::string> args,
                                                       std::string what = "tofu");

// The standard output of a run that exited with 0, else "Command failed (exit {}): {}" with its
// standard error.
Result<std::string> succeeded(Result<CliOutput> ran);

std::string command_failed_text(int code, std::string_view err);
std::string one_shot_timeout_text(std::string_view what, std::chrono::seconds limit);

}  // namespace quorv::tofu
