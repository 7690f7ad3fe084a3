// An SSH client session over a connected transport: banner, key exchange, the host-key check,
// the login, and the channels of the session. libssh runs non-blocking on the session's strand
// (see session_core.hpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/base/callbacks.hpp"
#include "ssh/base/host_key.hpp"
#include "ssh/base/live.hpp"
#include "ssh/base/transport.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/login.hpp"
#include "ssh/client/server_channels.hpp"

namespace quorv::ssh::client {

class SessionCore;

// What libssh is told; an empty list means the library's default.
struct ClientSettings {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::string kex, host_key_algorithms, ciphers, macs;  // comma lists
    bool compression = false;
    int log_verbosity = 0;  // libssh verbosity for this session (at most 3)
    // RekeyLimit: a new key exchange after this many bytes or seconds; none: libssh's default.
    std::optional<std::uint64_t> rekey_bytes;
    std::optional<std::uint32_t> rekey_seconds;
    // ServerAliveInterval (none: no checks) and ServerAliveCountMax, from the login on.
    std::optional<std::uint32_t> server_alive_seconds;
    std::uint64_t server_alive_count_max = 3;
};

struct ClientHooks {
    StageSink stage;        // may be empty (jump hosts, routes)
    ConnectionLogSink log;  // may be empty
    // After key exchange, before login; a failure ends the connect with its error.
    std::function<boost::asio::awaitable<Status>(const HostKey&)> check_host_key;
};

// How a login ended, for the notice that the session's own key was refused.
struct AuthOutcome {
    // password: by password or keyboard-interactive; gssapi: gssapi-with-mic or gssapi-keyex;
    // none_method: the server let in at "none". not_logged_in: no method was accepted.
    enum class Via { own_key, agent, password, gssapi, none_method, not_logged_in };
    Via via = Via::not_logged_in;
    // The session's own key that the server refused ("SHA256:..."), when it did.
    std::optional<std::string> refused_key;
    // Not logged in: the methods tried and refused, by their protocol names ("password", ...).
    std::vector<std::string> refused_methods;
};

// A login run on the session's strand, with the session to itself until it answers: an outcome,
// or the one sentence that ends the connection attempt.
using LoginProcedure = std::function<boost::asio::awaitable<Result<AuthOutcome>>(SessionCore&)>;

class Client : public LiveConnection, public std::enable_shared_from_this<Client> {
  public:
    // Runs the SSH session over `transport` through banner, key exchange and the host-key check.
    static boost::asio::awaitable<Result<std::shared_ptr<Client>>> connect(
        boost::asio::any_io_executor executor, Transport transport, ClientSettings settings,
        ClientHooks hooks);

    // Sends the stage "auth" and runs `procedure` (the login driver lives above this layer). An
    // outcome that is not logged in becomes the refused-login error (naming the session's own key
    // when the server refused it); an accepted one is kept for auth_outcome().
    boost::asio::awaitable<Status> authenticate(LoginProcedure procedure);

    // A session channel. With a deadline, an open the server has not answered by then fails with an
    // error of kind timeout; the channel given up is closed once the server answers (it cannot be
    // withdrawn before), and meanwhile the connection goes on. Cancelled by the caller before the
    // answer, an open fails with an error of kind cancelled and its channel is settled the same way.
    // An open is one pending request of the connection: other channels, and other opens, go on
    // while it waits for the server.
    boost::asio::awaitable<Result<std::unique_ptr<Channel>>> open_session(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // A "direct-tcpip" channel to host:port, as above.
    boost::asio::awaitable<Result<std::unique_ptr<Channel>>> open_direct_tcpip(
        std::string host, std::uint16_t port, std::string originator, std::uint16_t originator_port,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // A "direct-streamlocal@openssh.com" channel to a Unix socket on the server, as above.
    boost::asio::awaitable<Result<std::unique_ptr<Channel>>> open_direct_streamlocal(
        std::string path, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Asks the server to listen for connections to forward back ("tcpip-forward"); gives the
    // bound port (the server's choice when `port` is 0). Failures carry the library's words: "The
    // request was rejected by the other party", "Disconnected" or "Channel send error".
    boost::asio::awaitable<Result<std::uint32_t>> request_remote_forward(std::string address,
                                                                         std::uint16_t port);
    // "cancel-tcpip-forward"; failures as above.
    boost::asio::awaitable<Status> cancel_remote_forward(std::string address, std::uint32_t port);

    // Asks the server for an answer (a keep-alive request that carries no user data) and waits for it.
    boost::asio::awaitable<Status> ping();
    // Starts a new key exchange on the connection; fails when the library cannot.
    boost::asio::awaitable<Status> rekey();

    bool is_closed() const override;
    void disconnect() override;

    const ClientSettings& settings() const { return settings_; }
    // The libssh session on its strand, for login steps that live outside this folder.
    const std::shared_ptr<SessionCore>& session_core() const { return core_; }
    const HostKey& host_key() const { return host_key_; }
    // The key exchange method of the first exchange ("curve25519-sha256", ...).
    const std::string& kex_algorithm() const { return kex_algorithm_; }
    // Set by a successful authenticate().
    const std::optional<AuthOutcome>& auth_outcome() const { return auth_outcome_; }
    // The server's login banner, when it sent one.
    const std::optional<std::string>& banner() const { return banner_; }
    // Types of the server-opened channels refused so far (read on the session's strand or after
    // the session is idle).
    std::vector<std::string> refused_channels() const;
    // Where the channels the server opens go (forwarding sets it; none: they are refused).
    void set_server_channels(std::shared_ptr<ServerChannelSink> sink);
    std::shared_ptr<ServerChannelSink> server_channels() const;

    ~Client() override;

    struct Private;
    Client(Private, std::shared_ptr<SessionCore> core, ClientSettings settings, ClientHooks hooks,
           std::vector<std::shared_ptr<void>> keep_alive);

  private:
    boost::asio::awaitable<Status> authenticate_on_strand(LoginProcedure procedure);
    void note_banner();

    std::shared_ptr<SessionCore> core_;
    ClientSettings settings_;
    ClientHooks hooks_;
    std::vector<std::shared_ptr<void>> keep_alive_;
    HostKey host_key_;
    std::string kex_algorithm_;
    // When the last key exchange began (connect, or the last rekey()); used on the strand only.
    std::chrono::steady_clock::time_point key_exchange_at_;
    std::optional<AuthOutcome> auth_outcome_;
    std::optional<std::string> banner_;
};

}  // namespace quorv::ssh::client
