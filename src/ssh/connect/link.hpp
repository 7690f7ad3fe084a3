// The pieces every SSH connection of a connect is built from, shared by the transport connect and
// the jump chain: the options mapped to the client's settings, the connection log of the attempt,
// the handshake with the host-key check and the key exchange notice, and the login.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/callbacks.hpp"
#include "ssh/client/client.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/log/connection_log.hpp"
#include "ssh/net/socket_options.hpp"
#include "ssh/proxy/open_transport.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::connect::detail {

// The networking options of the socket connect.
net::SocketOptions socket_options(const sshconf::SessionOptions& options);

// What libssh is told for one connection (the engine lists always passed).
client::ClientSettings client_settings(std::string host, std::uint16_t port, std::string user,
                                       const sshconf::SessionOptions& options, int log_verbosity);

// The ProxyCommand of the options, in the form the transport takes.
std::optional<proxy::ProxyCommandSetting> proxy_command_setting(const sshconf::SessionOptions& options);

// The options of a hop: its own, or the defaults when it carries none.
std::shared_ptr<const sshconf::SessionOptions> hop_options(const client::HopTarget& hop);

// The text of a connect failure without "Connection failed: " (the message of any other error).
std::string failure_detail(const Error& error);
Error connection_failed(std::string text);

// The connection log of one attempt: the caller's, or one opened for the call. Lines of our own go
// through `say`; libssh's and the client's through `client_sink`.
class AttemptLog {
  public:
    AttemptLog(const ConnectEnv& env, const sshconf::SessionOptions& options);
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;
    ~AttemptLog();

    void say(LogLevel level, std::string_view line) const;
    ConnectionLogSink client_sink() const;
    ConnectionLogSink own_sink() const;
    int library_verbosity() const { return log_->library_verbosity(); }
    log::ConnectionLog& log() const { return *log_; }

    // Every secret of a login, so that no line shows it.
    void add_secrets(const client::SshLogin& login) const;
    void add_secret(std::string_view secret) const;

    // A failure's error, with the log's buffered lines appended when this call opened the log and
    // the options asked for one.
    Error fail(Error error) const;

  private:
    std::shared_ptr<log::ConnectionLog> log_;
    log::ConnectionLogRegistry* registry_ = nullptr;  // set: the log was opened here and is closed on drop
    bool append_on_failure_ = false;
};

// One SSH connection over `transport`: banner, key exchange, the host-key check (asking through
// the env's prompter), then the key exchange notice. `stage` may be empty.
struct LinkTarget {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    const sshconf::SessionOptions* options = nullptr;
    StageSink stage;
};
boost::asio::awaitable<Result<std::shared_ptr<client::Client>>> handshake(const ConnectEnv& env,
                                                                          const AttemptLog& log,
                                                                          Transport transport,
                                                                          const LinkTarget& target);

// The login (the server's banner, when it sends one, reaches the log through the client's sink).
// The options of `target` decide the procedure: the method loop with the configuration's login
// settings, the simple driver without them.
boost::asio::awaitable<Status> login(const ConnectEnv& env, const AttemptLog& log, client::Client& connection,
                                     const LinkTarget& target, const client::SshLogin& login);

}  // namespace quorv::ssh::connect::detail
