// The terminal's connect: from a prepared connect request to a running terminal session, or to one
// sentence for the user. Jump hosts get their keys first; then the direct or the jump flow, each in
// the same order: log the attempt, refuse when the configuration says RefuseConnection, try a live
// shared master (ControlMaster), connect and log in under the connect time limit, open the session
// channel, offer the new connection as a master, start the session.
// Log lines go to the target quorv_lib::ssh::client.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/client/login.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/control/connect_timeout.hpp"
#include "ssh/control/ticker.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/flow/session_starter.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::control {
class ControlMasterRegistry;
}

namespace quorv::ssh::flow {

// One jump host of the request: where its key comes from, and how it becomes a HopTarget once the
// key is loaded (the SSH commands check its login and resolve its options there; a failure text
// ends the connect).
struct JumpHostRequest {
    std::optional<std::string> key_id;
    std::optional<std::string> key_path;
    std::function<Result<client::HopTarget>(KeyMaterial)> build;
};

struct TerminalRequest {
    ConnectionDetails connection;  // id, host, user name, port
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    client::SshLogin login;                   // the target's, its key already loaded
    std::optional<connect::ProxySpec> proxy;  // only for a connection without jump hosts
    std::optional<std::string> shell;         // the login shell override
    TerminalOptions terminal;
    std::optional<std::vector<JumpHostRequest>> jump_hosts;  // absent or empty: direct
    std::shared_ptr<const sshconf::SessionOptions> options;  // the target's; never null
};

// What the flows need from the application.
struct FlowEnv {
    connect::ConnectEnv connect;                         // prompter, events, host store, logs
    connect::SessionChannelStarter* channels = nullptr;  // opens the terminal's session channel
    SessionStarter* sessions = nullptr;                  // starts the terminal on it
    VaultSlot* vault = nullptr;                          // imported keys of jump hosts; null: locked
    control::ControlMasterRegistry* masters = nullptr;   // null: the process's registry
    // The connect clock; null: the machine's clock and the process's open questions.
    control::Ticker* ticker = nullptr;
    control::QuestionsOpen questions_open;
};

// The terminal's connect. Failures are the display text of their error (the key loading's and the
// hop builder's texts unchanged).
boost::asio::awaitable<Result<LiveSession>> connect_terminal(const FlowEnv& env, TerminalRequest request);

// The flow without jump hosts: the request's proxy (or the options' ProxyCommand) is used and the
// stages "connect", "kex", "hostkey", "auth", "shell" go to the front end. Errors are SshError values.
boost::asio::awaitable<Result<LiveSession>> connect_direct(const FlowEnv& env,
                                                           const TerminalRequest& request);

// The flow through `hops` (first hop first; the request's proxy is not used, no stages are sent).
boost::asio::awaitable<Result<LiveSession>> connect_via_jump(const FlowEnv& env,
                                                             const TerminalRequest& request,
                                                             std::vector<client::HopTarget> hops);

// The session over a live master of the options' ControlPath, when there is one for the request's
// user, host and port (and the user allows it when the master asks). None: connect anew. A failure of
// the session start on the master's channel is final.
boost::asio::awaitable<std::optional<Result<LiveSession>>> start_shared_session(
    const FlowEnv& env, const TerminalRequest& request);

}  // namespace quorv::ssh::flow
