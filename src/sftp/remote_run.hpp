// Running one shell command line on a remote host for the file browser and the transfers, and
// reading its outcome: the exit status decides, and a failure carries the command's own standard
// error as the user's sentence. Every path in the command line has passed through
// `ssh::shell_single_quote`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::sftp {

// What one run left: standard output and standard error as the host sent their bytes, and the
// exit status (-1 when the command ended without one).
using RemoteRun = ssh::client::SplitRun;

// How a failed run is told to the user.
struct FailureWords {
    // The remote path the operation is about: named by "Permission denied: {}" and
    // "Path not found: {}".
    std::string path;
    // The sentence (after "Parse error: ") when the command failed without a word on standard
    // error; "{}" stands for the exit status. Empty: "Command failed with exit code {}".
    std::string silent_failure;
};

// Said when a run exited 0 without the done mark: the login shell did not run the script to its
// end (see posix_script.hpp).
inline constexpr std::string_view kScriptNotRunText =
    "The remote shell did not run the command to its end; nothing is known to have changed";

// What the browser's calls that the page waits on may take: a listing, the size probe of a file
// (its stat) and the read of a text file. Each waits at most 300 seconds between two messages,
// and the whole call ends with kBrowseTotal (a read, which may carry 5 MiB as base64, with
// kReadTotal for its probe and read together), answering no_answer().
inline constexpr std::chrono::steady_clock::duration kBrowseTotal = std::chrono::seconds(30);
inline constexpr std::chrono::steady_clock::duration kReadTotal = std::chrono::seconds(60);
inline constexpr ssh::client::ExecLimits kBrowseLimits{ssh::client::kExecStderrLimits.wait,
                                                       ssh::client::kExecOutputLimit, kBrowseTotal};

// Runs the POSIX script `command` with sh on a channel of its own (limits.wait of silence at
// most between two messages; limits.total for the whole run, counted from `since` when given, so
// that the runs of one call share its total, else from opening its channel). Fails
// when the SSH layer does ("SSH error: …"), when the total passes (no_answer()) and when the run
// exited 0 without the done mark (Parse, kScriptNotRunText; sftp_only() when the account allows
// SFTP only: a forced SFTP server exits 0 at the end of its input); the command's own failure is
// in the run, whose standard error no longer holds the mark. The command's input is ended at once.
boost::asio::awaitable<Result<RemoteRun>> run_remote(
    std::shared_ptr<ssh::SharedConnection> handle, std::string command,
    ssh::client::ExecLimits limits = ssh::client::kExecStderrLimits,
    std::optional<std::chrono::steady_clock::time_point> since = std::nullopt);

// The outcome of a finished run: exit status 0 is success. Otherwise, by the trimmed standard
// error: "permission denied" in any letter case gives PermissionDenied with `words.path`;
// "no such file or directory" gives PathNotFound with `words.path`; other text gives Parse with
// that text; no text gives Parse with `words.silent_failure`. A run that ended without an exit
// status fails too (Parse, "The remote command ended without an exit status").
Status check_run(const RemoteRun& run, const FailureWords& words);

// True when the account's every command is replaced by the SFTP server (sshd's "ForceCommand
// internal-sftp"): a command that would print a word answers the SFTP protocol's first packet
// with the server's version packet instead. False on any other answer or failure.
boost::asio::awaitable<bool> account_is_sftp_only(std::shared_ptr<ssh::SharedConnection> handle);

// `failure`, or sftp_only() when the account allows SFTP only: for a remote step that failed
// without a word of its own (a refused command prints none on standard error).
boost::asio::awaitable<Error> sftp_only_or(std::shared_ptr<ssh::SharedConnection> handle, Error failure);

// check_run, except that a run that failed without a word on standard error, on an account that
// allows SFTP only, fails with sftp_only() (errors.hpp). `run` must outlive the wait.
boost::asio::awaitable<Status> check_run_on(std::shared_ptr<ssh::SharedConnection> handle,
                                            const RemoteRun& run, FailureWords words);

// run_remote, then check_run_on: the standard output of a run that succeeded.
boost::asio::awaitable<Result<std::string>> run_checked(
    std::shared_ptr<ssh::SharedConnection> handle, std::string command, FailureWords words,
    ssh::client::ExecLimits limits = ssh::client::kExecStderrLimits,
    std::optional<std::chrono::steady_clock::time_point> since = std::nullopt);

}  // namespace quorv::sftp
