// A terminal session's start: shell integration (now, or handed to the loop when the login message
// must stay visible), the session log, the input queue, and the session task (the shell loop, or
// the forward-only session when there is no channel).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/flow/session_starter.hpp"
#include "ssh/shell/terminal_starter.hpp"

namespace quorv::ssh::shell {

// The session part of a live record: the input queue's sender.
class ShellSession final : public flow::RunningSession {
  public:
    explicit ShellSession(control::SshCommandSender sender) : sender_(std::move(sender)) {}
    const control::SshCommandSender& sender() const { return sender_; }

  private:
    control::SshCommandSender sender_;
};

// Whether the shell-integration line is wanted: a channel, colours asked for, and either no
// configured channel options or no RemoteCommand with a PTY.
bool wants_shell_integration(const flow::SessionStart& start);

// Starts the session; errors are SshError values ("Color init failed: {}" as a channel error).
boost::asio::awaitable<Result<flow::LiveSession>> start_session(const ShellEnv& env,
                                                                flow::SessionStart start);

}  // namespace quorv::ssh::shell
