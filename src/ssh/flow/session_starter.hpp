// What the terminal's connect hands over once its connection and session channel are ready: the
// session start turns them into a running terminal session. The SSH shell provides the real starter
// (the shell loop, its input queue, shell integration, session log and forwards); tests use one that
// runs a command.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/session_log/session_log_name.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::flow {

// The terminal's connection as its connect request names it; `id` is the front end's name for it.
struct ConnectionDetails {
    std::string id;
    std::string host;
    std::string user;
    std::uint16_t port = 22;
};

// The terminal's own options, handed to the session start unchanged.
struct TerminalOptions {
    bool inject_colors = false;
    bool show_login_message = false;
    std::optional<session_log::SessionLogConfig> session_log;
};

// Everything the session start takes over.
struct SessionStart {
    ConnectionDetails connection;
    std::shared_ptr<SharedConnection> handle;                    // the connection the channel runs on
    std::vector<std::shared_ptr<SharedConnection>> hop_handles;  // its jump hosts, first hop first
    std::unique_ptr<client::Channel> channel;                    // none: SessionType none
    bool pty = false;
    std::optional<std::string> shell;  // the login shell override
    TerminalOptions terminal;
    std::shared_ptr<const sshconf::SessionOptions> options;
};

// The started session's own part of the live session record (the shell: its input queue). Dropping
// it is the starter's business; the connect flow only keeps it in the record.
class RunningSession {
  public:
    virtual ~RunningSession() = default;
};

// The live session record: the caller registers it under the connection id. Holding it keeps the
// connection and its jump hosts open.
struct LiveSession {
    ConnectionDetails connection;
    std::shared_ptr<SharedConnection> handle;
    std::vector<std::shared_ptr<SharedConnection>> hop_handles;
    std::shared_ptr<RunningSession> session;
};

class SessionStarter {
  public:
    virtual ~SessionStarter() = default;
    // Starts the terminal session on the channel; errors are SshError values.
    virtual boost::asio::awaitable<Result<LiveSession>> start(SessionStart start) = 0;
};

}  // namespace quorv::ssh::flow
