// The SSH terminal's commands: ssh_connect opens a logged-in terminal and registers it under the id
// the front end chose; the others act on a registered connection by that id (keystrokes, size, the
// page listening, closing, the listing and the remote OS).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/secret_text.hpp"
#include "sessions/records.hpp"
#include "ssh/control/connections.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::ssh_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// The text before the colon is also the log target for the lines ssh_connect and ssh_disconnect
// write, so filters set on it catch both.
inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::ssh_commands";
// The whole error text ssh_connect answers with when dispatch::is_valid_event_name refuses the id;
// a change to that check's accepted characters has to be mirrored here.
inline constexpr std::string_view kConnectionIdAlphabet =
    "A connection id is one or more ASCII letters, digits, '-', '/', ':' or '_': it names the terminal's "
    "events";

// Taken by non-const reference so that ssh_connect can move the strings and secrets out instead of
// copying them; after that the moved fields must not be read. An unset injectColors or
// tryAgentKeys counts as false, an unset showLoginMessage as true.
struct SshConnectArgs {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string authMethod;
    std::optional<dispatch::SecretText> password;
    std::optional<std::string> keyPath;
    std::optional<dispatch::SecretText> keyPassphrase;
    std::optional<std::string> keyId;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::vector<sessions::JumpHostConnectParams>> jumpChain;
    std::optional<sessions::ProxyConfig> proxy;
    std::optional<std::string> shell;
    std::optional<bool> injectColors;
    std::optional<bool> showLoginMessage;
    std::optional<sessions::SessionLogConfig> sessionLog;
    std::optional<bool> tryAgentKeys;
    std::optional<sessions::SshOptions> sshOptions;
    // For this and keyPassphraseRef, ssh_connect passes on just whether a reference is present,
    // not the reference itself.
    std::optional<sessions::SecretRef> passwordRef;
    std::optional<sessions::SecretRef> keyPassphraseRef;
    std::optional<std::string> sessionId;
};
// Reflection through Boost.Describe sees the members named in this list and no others, so a new
// field has to be added here as well.
BOOST_DESCRIBE_STRUCT(SshConnectArgs, (),
                      (id, host, port, username, authMethod, password, keyPath, keyPassphrase, keyId, cols,
                       rows, jumpChain, proxy, shell, injectColors, showLoginMessage, sessionLog,
                       tryAgentKeys, sshOptions, passwordRef, keyPassphraseRef, sessionId))

struct ConnectionIdArgs {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(ConnectionIdArgs, (), (connectionId))

struct SendArgs {
    std::string connectionId;
    // Raw bytes, not text: ssh_send copies them unchanged into its input buffer, so control bytes
    // and partial UTF-8 sequences are fine.
    std::vector<std::uint8_t> data;
};
BOOST_DESCRIBE_STRUCT(SendArgs, (), (connectionId, data))

struct ResizeArgs {
    std::string connectionId;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};
BOOST_DESCRIBE_STRUCT(ResizeArgs, (), (connectionId, cols, rows))

// The log line of a connect request: which credentials it carries, never their values.
std::string connect_log_line(const SshConnectArgs& args);

// Answers with the registered connection's id. `args` is a reference held across suspensions, as
// in the other commands here, so the caller must keep it alive until the task ends.
Task<std::string> ssh_connect(dispatch::FrontendCall& call, state::AppState& state, SshConnectArgs& args);
Task<void> ssh_send(state::AppState& state, SendArgs& args);
Task<void> ssh_resize(state::AppState& state, ResizeArgs& args);
// Takes the call because the calling page is what gets registered as the watcher of the
// connection's output.
Task<void> ssh_ready(dispatch::FrontendCall& call, state::AppState& state, ConnectionIdArgs& args);
Task<void> ssh_disconnect(dispatch::FrontendCall& call, state::AppState& state, ConnectionIdArgs& args);
Task<std::vector<ssh::control::SshConnectionInfo>> ssh_list_connections(state::AppState& state);
Task<std::string> ssh_detect_os(state::AppState& state, ConnectionIdArgs& args);

}  // namespace quorv::ipc::ssh_cmd
