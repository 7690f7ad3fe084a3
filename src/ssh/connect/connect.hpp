// Opening logged-in SSH connections: the transport connect (direct, through a proxy or a
// ProxyCommand), the jump-host chain, the terminal's and the routes' entry points, and the overall
// time limit an attempt runs under. Nothing here registers a connection: callers keep the handles.
// Log lines go to the target quorv_lib::ssh::client. The entries own their arguments (taken by
// value), so a step may be created now and awaited later (under the time limit); only a
// SessionChannelStarter must outlive its call.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "prompts/prompter.hpp"
#include "records/event.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/login.hpp"
#include "ssh/control/connect_timeout.hpp"
#include "ssh/control/ticker.hpp"
#include "ssh/dnsfp/dnsfp.hpp"
#include "ssh/hostkeys/host_key_check.hpp"
#include "ssh/proxy/open_transport.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::runtime {
class Runtime;
}
namespace quorv::identity {
class Keychain;
}
namespace quorv::ssh::hostkeys {
class HostIdentityFile;
}
namespace quorv::ssh::log {
class ConnectionLog;
class ConnectionLogRegistry;
}  // namespace quorv::ssh::log

namespace quorv::ssh::connect {

using client::HopTarget;
using client::SshLogin;

// The front-end side of a terminal's connection: where its stages go ("ssh-connect-stage" with
// this connection id).
struct ConnectionUi {
    records::EventSink events;
    std::string connection_id;
};

// What every connect needs from the application. Cheap to copy.
struct ConnectEnv {
    prompts::Prompter* prompter = nullptr;  // null: nothing can be asked (a question is a refusal)
    // "ssh-hostkey-refused", "ssh-weak-kex", "ssh-key-refused-notice"; empty: only logged.
    records::EventSink events;
    std::shared_ptr<hostkeys::HostIdentityFile> host_store;  // null: nothing on record, nothing recorded
    // The log of this connection: every line of the connect and of libssh goes there (secrets
    // registered with it are redacted). Null: a log is opened in `logs` for the call, when set,
    // and its buffered lines are appended to a failure's text; else lines reach only the process log.
    std::shared_ptr<log::ConnectionLog> log;
    log::ConnectionLogRegistry* logs = nullptr;
    runtime::Runtime* runtime = nullptr;  // whose blocking pool reads the host store; null: the caller's
    // Seams of the OpenSSH host-key check (the CheckHostIP lookup, the KnownHostsCommand limit,
    // the clock; the SSHFP lookup); empty: the system's.
    std::shared_ptr<const hostkeys::HostKeyCheckEnv> host_key_check;
    dnsfp::SshfpLookup sshfp_lookup;
    // Where UseKeychain reads and saves key passphrases; null: no keychain.
    std::shared_ptr<identity::Keychain> keychain;
};

// The session's proxy record with its password resolved ("socks5", "socks4" or "http", any case).
using ProxySpec = proxy::ProxySettings;

// The transport connect: the way to the server (the proxy when given, else the options'
// ProxyCommand, else a direct socket), the SSH handshake with the host-key check, the key exchange
// notice and the login. Stages "connect", "kex", "hostkey", "auth" only when `ui` is given;
// "ssh-key-refused-notice" after a login by agent or password that followed a refused own key.
// Failures: the transport's texts; a failed handshake as "Proxy SSH handshake failed: {}",
// "ProxyCommand: {}" or the library's text alone by the way taken; login errors unchanged.
boost::asio::awaitable<Result<std::shared_ptr<client::Client>>> connect_via_proxy(
    ConnectEnv env, std::string host, std::string user, SshLogin login, sshconf::SessionOptions options,
    std::optional<ProxySpec> proxy, std::optional<ConnectionUi> ui, std::uint16_t port, bool interactive);

// A logged-in target and the connections of the jump hosts it is reached through (first hop
// first), which must be held as long as the target is used. Empty for a direct connection.
struct ChainResult {
    std::shared_ptr<client::Client> target;
    std::vector<std::shared_ptr<SharedConnection>> hop_handles;
};

// The target through `hops` (never empty): the first hop over TCP, each later hop and the target
// over a "direct-tcpip" channel of the hop before it. No stages, no refused-key notice. On any
// failure, or when abandoned, everything opened so far is released.
boost::asio::awaitable<Result<ChainResult>> connect_jump_chain(ConnectEnv env, std::string host,
                                                               std::string user, SshLogin login,
                                                               std::vector<HopTarget> hops,
                                                               sshconf::SessionOptions options,
                                                               std::uint16_t port);

// A session channel with its terminal requests made.
struct OpenedChannel {
    std::unique_ptr<client::Channel> channel;
    bool pty = false;  // whether the server granted a terminal
};

// Opens the session channel of a terminal (the shell's own requests live with the terminal code;
// tests use a starter that runs one command).
class SessionChannelStarter {
  public:
    virtual ~SessionChannelStarter() = default;
    virtual boost::asio::awaitable<Result<OpenedChannel>> open(client::Client& connection,
                                                               const sshconf::SessionOptions& options,
                                                               std::uint16_t cols, std::uint16_t rows,
                                                               const std::optional<std::string>& shell) = 0;
};

struct InteractiveConnection {
    std::shared_ptr<client::Client> connection;
    std::unique_ptr<client::Channel> channel;
    bool pty = false;
};

// The terminal's connect: connect_via_proxy with `ui` and interactive, then "SSH authenticated
// for {}@{}:{}", the stage "shell", the session channel through `starter`, and "SSH shell opened
// for {}@{}:{}". A failed channel closes the connection and gives the starter's error.
boost::asio::awaitable<Result<InteractiveConnection>> connect_interactive(
    ConnectEnv env, std::string host, std::uint16_t port, std::string user, SshLogin login,
    std::optional<ProxySpec> proxy, sshconf::SessionOptions options, ConnectionUi ui, std::uint16_t cols,
    std::uint16_t rows, std::optional<std::string> shell, SessionChannelStarter& starter);

// A route's connection: through the jump chain when `hops` is not empty (the proxy is then
// ignored), else connect_via_proxy without stages and not interactive (empty hop list).
boost::asio::awaitable<Result<ChainResult>> connect_route_session(ConnectEnv env, std::vector<HopTarget> hops,
                                                                  std::string host, std::uint16_t port,
                                                                  std::string user, SshLogin login,
                                                                  std::optional<ProxySpec> proxy,
                                                                  sshconf::SessionOptions options);

// The time budget of one attempt: from `options`' ConnectTimeout and ConnectionAttempts (the first
// jump host's options when there are jump hosts) over `base` (prompt::kDirectConnectBase or
// prompt::kJumpConnectBase).
std::chrono::nanoseconds connect_budget(const sshconf::SessionOptions& options,
                                        std::chrono::nanoseconds base);

// The budget's options for a connection: the first hop's when there are hops, else `target`.
const sshconf::SessionOptions& budget_options(const std::vector<HopTarget>& hops,
                                              const sshconf::SessionOptions& target);
// The budget's base: 30 s with hops, 15 s without.
std::chrono::nanoseconds budget_base(const std::vector<HopTarget>& hops);

// Runs `step` under the attempt's time limit (connect_budget of the options and base) on the
// machine's clock and the process's open questions: its own result, or "Connection failed:
// Connection timed out" once it has been abandoned and has released what it held.
template <class T>
boost::asio::awaitable<Result<T>> connect_under_limit(const sshconf::SessionOptions& budget_options,
                                                      std::chrono::nanoseconds base,
                                                      boost::asio::awaitable<Result<T>> step) {
    co_return co_await control::connect_with_timeout(connect_budget(budget_options, base), std::move(step));
}

// The same on a given ticker and question test (tests: a ManualTicker).
template <class T>
boost::asio::awaitable<Result<T>> connect_under_limit(const sshconf::SessionOptions& budget_options,
                                                      std::chrono::nanoseconds base,
                                                      boost::asio::awaitable<Result<T>> step,
                                                      control::Ticker& ticker,
                                                      control::QuestionsOpen questions_open) {
    co_return co_await control::connect_with_timeout(connect_budget(budget_options, base), std::move(step),
                                                     ticker, std::move(questions_open));
}

}  // namespace quorv::ssh::connect
