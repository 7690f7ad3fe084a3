// A terminal connect as the front end asks for it, carried through: the request's credentials
// checked and completed (a saved session's own stored options and password-manager entries when
// the request names one), its options resolved, its jump hosts and proxy prepared, the connection
// log opened when the options ask for one, the terminal connected and started, and the connection
// registered under the requested id. The connect-time checks themselves are in checks.hpp.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "runtime/async_mutex.hpp"
#include "sessions/records.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/control/connections.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/flow/terminal.hpp"
#include "ssh/log/connection_log.hpp"
#include "ssh/shell/terminal_starter.hpp"

namespace quorv::ssh::terminal_connect {

inline constexpr std::string_view kRefNeedsSession =
    "A password manager entry is used only for a saved session; this connection names none";

// One terminal connect as asked. The secrets are plain text here: whoever made the record wipes
// them (open_terminal and prepare_terminal_request wipe what they put in).
struct TerminalConnect {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string auth_method;
    std::optional<std::string> password;  // present and empty: an empty password
    std::optional<std::string> key_path;
    std::optional<std::string> key_passphrase;
    std::optional<std::string> key_id;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::vector<sessions::JumpHostConnectParams>> jump_chain;
    std::optional<sessions::ProxyConfig> proxy;
    std::optional<std::string> shell;  // the login shell override
    bool inject_colors = false;
    bool show_login_message = true;
    std::optional<sessions::SessionLogConfig> session_log;
    bool try_agent_keys = false;
    std::optional<sessions::SshOptions> ssh_options;  // the options sent along (no saved session)
    bool password_ref = false;              // the password is a password-manager entry of the saved session
    bool passphrase_ref = false;            // so is the key's passphrase
    std::optional<std::string> session_id;  // the saved session the connect is of
};

// The secrets of the saved session `session_name`'s password-manager references, in order, all
// inside one unlock scope; the first failure ends the resolving (and is the connect's failure).
using SecretResolver = std::function<boost::asio::awaitable<Result<std::vector<std::string>>>(
    std::string session_name, std::vector<sessions::SecretRef> refs)>;

// What a terminal connect needs from the application.
struct TerminalConnectEnv {
    connect::ConnectEnv connect;             // its `logs` holds the connection logs; `log` is set per connect
    std::shared_ptr<flow::VaultSlot> vault;  // saved sessions and imported keys
    SecretResolver resolve_secrets;
    // The terminal's environment, given the connection's log (null: none).
    std::function<shell::ShellEnv(std::shared_ptr<log::ConnectionLog>)> shell_env;
    runtime::Mutex<control::SshConnectionMap>* connections = nullptr;  // where it is registered
};

// The flow's request for `request`: the options (a saved session's stored ones when it names one,
// with its references resolved and checked against it; else the request's, refused when one of
// them waits for an approval), the login with its key loaded, each jump host's login and options,
// or the proxy. Reading the configuration runs on the blocking pool.
boost::asio::awaitable<Result<flow::TerminalRequest>> prepare_terminal_request(const TerminalConnectEnv& env,
                                                                               TerminalConnect& request);

// The whole connect: the prepared request connected and its terminal started, with the connection
// log the options ask for (its lines appended to a failure's text), then registered.
boost::asio::awaitable<Result<control::SshConnectionInfo>> open_terminal(const TerminalConnectEnv& env,
                                                                         TerminalConnect& request);

}  // namespace quorv::ssh::terminal_connect
