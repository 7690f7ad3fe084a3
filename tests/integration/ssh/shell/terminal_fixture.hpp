// The SSH terminal against a real sshd: a logged-in client, the terminal starter on it, and the
// events the front end would get.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../../../unit/ssh/shell/shell_fakes.hpp"
#include "../client/client_fixture.hpp"
#include "ssh/flow/session_starter.hpp"
#include "ssh/session_log/session_log_name.hpp"
#include "ssh/shell/terminal_starter.hpp"
#include "ssh/sshconf/channel_options.hpp"
#include "stream/page_flow.hpp"

namespace quorv::ssh::shell::test {

struct TerminalSetup {
    std::string id = "t1";
    // Null: plain mode (no channel options).
    std::shared_ptr<const sshconf::SessionChannelOptions> channel;
    std::optional<std::string> shell;
    bool inject_colors = false;
    bool show_login_message = false;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::shared_ptr<stream::PageFlow> page_flow;
    std::optional<session_log::SessionLogConfig> session_log;
    // The connection's forwarding settings; null: none.
    std::shared_ptr<const sshconf::ForwardingSettings> forwarding;
    // Runs on the opened channel before the session starts (tests that break the channel).
    std::function<void(client::Channel&)> before_start;
};

struct Terminal {
    flow::LiveSession live;
    control::SshCommandSender input;
    bool pty = false;
    bool has_channel = false;

    void send(control::SshCommand command) const { input.send(std::move(command)); }
};

class TerminalPeerTest : public client::test::ClientPeerTest {
  protected:
    // Starts the peer sshd (with an sftp subsystem) and logs in; false when that failed.
    bool connect_peer();
    // Opens the session channel and starts the session on it.
    Result<Terminal> open_terminal(const TerminalSetup& setup);

    // Channel options as option lines would give them, without keystroke timing.
    static sshconf::SessionChannelOptions channel_options();

    std::unique_ptr<testpeers::Sshd> sshd_;
    std::shared_ptr<client::Client> client_;
    EventRecorder recorder_;
};

}  // namespace quorv::ssh::shell::test
