#include "ssh/client/client.hpp"
#include "ssh/client/libssh_log.hpp"

#include <unistd.h>

#include <boost/system/system_error.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/client_errors.hpp"
#include "ssh/client/event_handler.hpp"
#include "ssh/client/host_key_read.hpp"
#include "ssh/client/server_alive.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;

struct Client::Private {};

namespace {

Error failed(std::string text) {
    return SshError::connection_failed(std::move(text)).to_error();
}

void stage(const ClientHooks& hooks, std::string_view name) {
    if (hooks.stage) hooks.stage(name);
}

// Tells libssh about the session: our own socket, no configuration files, no known-hosts files.
Status configure(SessionCore& core, const ClientSettings& s, int fd) {
    ssh_session session = core.session();
    if (session == nullptr) return failed("cannot create an SSH session");
    int port = s.port;
    int no = 0;
    int verbosity = clamp_libssh_verbosity(s.log_verbosity);
    std::string compression = s.compression ? "yes" : "no";
    struct Option {
        ssh_options_e option;
        const void* value;
        const char* name;
    };
    std::vector<Option> options{
        {SSH_OPTIONS_PROCESS_CONFIG, &no, "ProcessConfig"},
        {SSH_OPTIONS_LOG_VERBOSITY, &verbosity, "LogLevel"},
        {SSH_OPTIONS_HOST, s.host.c_str(), "HostName"},
        {SSH_OPTIONS_PORT, &port, "Port"},
        {SSH_OPTIONS_FD, &fd, "socket"},
        {SSH_OPTIONS_KNOWNHOSTS, "/dev/null", "UserKnownHostsFile"},
        {SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "GlobalKnownHostsFile"},
        {SSH_OPTIONS_COMPRESSION, compression.c_str(), "Compression"},
    };
    if (!s.user.empty()) options.push_back({SSH_OPTIONS_USER, s.user.c_str(), "User"});
    if (!s.kex.empty()) options.push_back({SSH_OPTIONS_KEY_EXCHANGE, s.kex.c_str(), "KexAlgorithms"});
    if (!s.host_key_algorithms.empty())
        options.push_back({SSH_OPTIONS_HOSTKEYS, s.host_key_algorithms.c_str(), "HostKeyAlgorithms"});
    if (!s.ciphers.empty()) {
        options.push_back({SSH_OPTIONS_CIPHERS_C_S, s.ciphers.c_str(), "Ciphers"});
        options.push_back({SSH_OPTIONS_CIPHERS_S_C, s.ciphers.c_str(), "Ciphers"});
    }
    if (!s.macs.empty()) {
        options.push_back({SSH_OPTIONS_HMAC_C_S, s.macs.c_str(), "MACs"});
        options.push_back({SSH_OPTIONS_HMAC_S_C, s.macs.c_str(), "MACs"});
    }
    const std::uint64_t rekey_bytes = s.rekey_bytes.value_or(0);
    const std::uint32_t rekey_seconds = s.rekey_seconds.value_or(0);
    if (s.rekey_bytes) options.push_back({SSH_OPTIONS_REKEY_DATA, &rekey_bytes, "RekeyLimit"});
    if (s.rekey_seconds) options.push_back({SSH_OPTIONS_REKEY_TIME, &rekey_seconds, "RekeyLimit"});
    for (const auto& o : options) {
        if (core.call([&] { return ssh_options_set(session, o.option, o.value); }) != SSH_OK)
            return failed(std::string("cannot use the ") + o.name + " setting: " + library_error(core));
    }
    core.call([&] {
        ssh_set_blocking(session, 0);
        return 0;
    });
    return ok_status();
}

struct ConnectResult {
    Status status;
    HostKey host_key;
    std::string kex;  // the agreed key exchange method
};

asio::awaitable<ConnectResult> run_connect(std::shared_ptr<SessionCore> core, Transport& transport,
                                           const ClientSettings& settings, const ClientHooks& hooks) {
    ConnectResult result;
    stage(hooks, "connect");
    if (!transport.surplus.empty()) {
        auto spliced = splice_surplus(core->strand(), std::move(transport));
        if (!spliced) {
            result.status = spliced.error();
            co_return result;
        }
        transport = std::move(*spliced);
    }
    int fd = transport.fd.release();
    if (auto st = configure(*core, settings, fd); !st) {
        ::close(fd);
        result.status = st;
        co_return result;
    }
    core->attach_fd(fd);
    install_event_handler(*core);

    stage(hooks, "kex");
    for (;;) {
        int rc = core->call([&] { return ssh_connect(core->session()); });
        if (rc == SSH_OK) break;
        if (rc == SSH_ERROR) {
            result.status = failed(library_error(*core));
            co_return result;
        }
        co_await core->wait_transport();
    }
    core->log(LogLevel::info,
              "SSH key exchange done with " + settings.host + ":" + std::to_string(settings.port));
    core->start_pump();
    result.kex = core->call([&] {
        const char* kex = ssh_get_kex_algo(core->session());
        return std::string(kex != nullptr ? kex : "");
    });

    auto key = core->call([&] { return read_server_host_key(core->session()); });
    if (!key) {
        result.status = key.error();
        co_return result;
    }
    key->host = settings.host;
    key->port = settings.port;
    result.host_key = *key;
    stage(hooks, "hostkey");
    if (hooks.check_host_key) {
        Status verdict = co_await hooks.check_host_key(result.host_key);
        if (!verdict) {
            result.status = verdict;
            co_return result;
        }
    }
    co_return result;
}

}  // namespace

Client::Client(Private, std::shared_ptr<SessionCore> core, ClientSettings settings, ClientHooks hooks,
               std::vector<std::shared_ptr<void>> keep_alive)
    : core_(std::move(core)),
      settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      keep_alive_(std::move(keep_alive)) {}

Client::~Client() {
    if (core_) core_->shut_down();
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::connect(asio::any_io_executor executor,
                                                                 Transport transport, ClientSettings settings,
                                                                 ClientHooks hooks) {
    // A session asked to run on the runtime's workers runs on one of its connection loops (see
    // runtime::connection_executor): its strand's hand-offs then stay within one thread.
    auto core = std::make_shared<SessionCore>(runtime::connection_executor(executor), hooks.log,
                                              settings.log_verbosity);
    // A connect that is abandoned (its caller's time limit) or fails ends the session at once;
    // the packet pump would otherwise hold it until the server gives up.
    struct Abandon {
        std::shared_ptr<SessionCore> core;
        ~Abandon() {
            if (core) core->shut_down();
        }
    } abandon{core};
    auto keep_alive = transport.keep_alive;
    auto task = run_connect(core, transport, settings, hooks);
    auto result = co_await on_strand(core, std::move(task));
    // The transport's own keep-alive (and a surplus relay's) lives as long as the session.
    for (auto& k : transport.keep_alive) keep_alive.push_back(std::move(k));
    if (!result.status) co_return std::move(result.status).error();
    abandon.core.reset();
    auto client = std::make_shared<Client>(Private{}, core, std::move(settings), std::move(hooks),
                                           std::move(keep_alive));
    client->host_key_ = std::move(result.host_key);
    client->kex_algorithm_ = std::move(result.kex);
    client->key_exchange_at_ = std::chrono::steady_clock::now();
    co_return client;
}

bool Client::is_closed() const {
    return core_->closed();
}

void Client::disconnect() {
    core_->shut_down();
}

std::vector<std::string> Client::refused_channels() const {
    return core_->refused_channels();
}

void Client::set_server_channels(std::shared_ptr<ServerChannelSink> sink) {
    core_->set_server_channels(std::move(sink));
}

std::shared_ptr<ServerChannelSink> Client::server_channels() const {
    return core_->server_channels();
}

namespace {

// What to open: a session channel, or a direct-tcpip channel to host:port.
struct OpenSpec {
    bool direct = false;
    std::string host;
    std::uint16_t port = 0;
    std::string originator;
    std::uint16_t originator_port = 0;
    bool streamlocal = false;  // a "direct-streamlocal@openssh.com" channel to the path in `host`
};

// Sends the open (or, called again, collects the server's answer).
int open_call(ssh_channel channel, const OpenSpec& spec) {
    if (spec.streamlocal) return ssh_channel_open_forward_unix(channel, spec.host.c_str(), "", 0);
    return spec.direct ? ssh_channel_open_forward(channel, spec.host.c_str(), spec.port,
                                                  spec.originator.c_str(), spec.originator_port)
                       : ssh_channel_open_session(channel);
}

// An open given up before the server answered. SSH cannot withdraw it, and the channel has no
// number on the server's side to close until the answer names one. Freed now, libssh 0.10 would
// drop it at once and meet the late confirmation with "Unknown channel id" (the connection goes
// on), leaving the server's channel open for as long as the connection lasts. It is kept until
// the answer comes (or the connection ends), then closed and freed.
asio::awaitable<void> settle_open(std::shared_ptr<SessionCore> core, std::unique_ptr<Channel> channel,
                                  OpenSpec spec) {
    auto state = channel->state();
    (void)co_await core->retry([&] { return open_call(state->channel, spec); }, SSH_AGAIN, SSH_ERROR);
    co_await channel->close();
}

// What retry_until answers when the deadline passed first (libssh's codes are all above it).
constexpr int kOpenExpired = -1000;
// What stands for an open whose caller cancelled it before the server answered.
constexpr int kOpenAbandoned = -1001;

asio::awaitable<Result<std::unique_ptr<Channel>>> open_channel(
    std::shared_ptr<SessionCore> core, OpenSpec spec,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    if (core->closed()) co_return SshError::channel_error("the connection is closed").to_error();
    auto state = make_channel_state(*core);
    if (!state) co_return SshError::channel_error("cannot create a channel").to_error();
    auto channel = std::make_unique<Channel>(core, state);
    // Cancelled by its caller (a client that went away), the open is given up as at its deadline:
    // the wait for the answer throws at its next step, and the channel is settled as below.
    int rc = kOpenAbandoned;
    try {
        rc = co_await core->retry_until([&] { return open_call(state->channel, spec); }, SSH_AGAIN, SSH_ERROR,
                                        deadline, kOpenExpired);
    } catch (const boost::system::system_error& e) {
        if (e.code() != asio::error::operation_aborted) throw;
    }
    if (rc == kOpenExpired || rc == kOpenAbandoned) {
        asio::co_spawn(core->strand(), settle_open(core, std::move(channel), std::move(spec)),
                       asio::detached);
        if (rc == kOpenAbandoned)
            co_return make_error(Errc::cancelled, "the opening of the channel was given up");
        co_return make_error(Errc::timeout, "the server did not answer the opening of the channel in time");
    }
    if (rc != SSH_OK) {
        std::string detail = library_error(*core);
        std::string what =
            spec.streamlocal ? "the server refused to connect to " + spec.host
            : spec.direct ? "the server refused to connect to " + spec.host + ":" + std::to_string(spec.port)
                          : std::string("the server refused a session channel");
        co_return SshError::channel_error(what + (detail.empty() ? "" : ": " + detail)).to_error();
    }
    co_return channel;
}

constexpr std::string_view kDeniedPrefix = "Global request ";
constexpr std::string_view kPortLost =
    "the server chose a port, but this build's SSH library lost its answer among other traffic; ask for a "
    "fixed port";

// What became of a global request that failed, in the library's words: refused by the server,
// the connection gone before the answer, or the request not sent. `before` is the session's error
// text before the request: libssh keeps the last error (a login's refusal too), so only a fresh
// refusal text counts as the server's answer.
Error global_request_failure(SessionCore& c, const std::string& before) {
    if (c.closed()) return make_error(Errc::network, "Disconnected");
    const bool denied = c.call([&] { return ssh_get_error_code(c.session()); }) == SSH_REQUEST_DENIED;
    const std::string text = c.call([&] { return std::string(ssh_get_error(c.session())); });
    if (denied && (text != before || (text.starts_with(kDeniedPrefix) && text.ends_with(" failed"))))
        return make_error(Errc::refused, "The request was rejected by the other party");
    return make_error(Errc::network, "Channel send error");
}

std::string current_error(SessionCore& c) {
    return c.call([&] { return std::string(ssh_get_error(c.session())); });
}

// libssh 0.10 reads the port the server chose from the last packet it processed, which is the
// answer only when nothing else arrived behind it (a busy terminal's output may): a granted
// request whose port cannot be read says so instead of naming a wrong port.
asio::awaitable<Result<std::uint32_t>> listen_forward(std::shared_ptr<SessionCore> c, std::string addr,
                                                      std::uint16_t p) {
    auto turn = co_await c->global_requests().lock();
    if (c->closed()) co_return make_error(Errc::network, "Disconnected");
    const std::string before = current_error(*c);
    int bound = 0;
    int rc =
        co_await c->retry([&] { return ssh_channel_listen_forward(c->session(), addr.c_str(), p, &bound); },
                          SSH_AGAIN, SSH_ERROR);
    const bool port_lost =
        p == 0 && bound == 0 && !c->closed() && (rc == SSH_OK || current_error(*c) == before);
    if (port_lost) co_return make_error(Errc::network, std::string(kPortLost));
    if (rc != SSH_OK) co_return global_request_failure(*c, before);
    co_return static_cast<std::uint32_t>(bound != 0 ? bound : p);
}

asio::awaitable<Status> cancel_forward(std::shared_ptr<SessionCore> c, std::string addr, std::uint32_t p) {
    auto turn = co_await c->global_requests().lock();
    if (c->closed()) co_return make_error(Errc::network, "Disconnected");
    const std::string before = current_error(*c);
    int rc = co_await c->retry(
        [&] { return ssh_channel_cancel_forward(c->session(), addr.c_str(), static_cast<int>(p)); },
        SSH_AGAIN, SSH_ERROR);
    if (rc != SSH_OK) co_return global_request_failure(*c, before);
    co_return ok_status();
}

// The ping: a global request that the server must answer and that changes nothing. libssh 0.10
// has no way to wait for the answer to its keep-alive request, so the ping asks to cancel a
// remote forward on an address nothing can listen on; servers answer it with a refusal.
constexpr const char* kPingAddress = "quorv-ping.invalid";

asio::awaitable<Status> ping_server(std::shared_ptr<SessionCore> c) {
    auto turn = co_await c->global_requests().lock();
    if (c->closed()) co_return SshError::channel_error("the connection is closed").to_error();
    // Every ping is refused, and libssh warns of each refusal: the warning is logged once.
    int rc = co_await c->retry(
        [&] {
            LibsshWarnOnce once(c->ping_warned());
            return ssh_channel_cancel_forward(c->session(), kPingAddress, 0);
        },
        SSH_AGAIN, SSH_ERROR);
    if (c->closed()) co_return SshError::channel_error("the connection is closed").to_error();
    bool answered =
        rc == SSH_OK || c->call([&] { return ssh_get_error_code(c->session()); }) == SSH_REQUEST_DENIED;
    if (!answered) co_return SshError::channel_error(library_error(*c)).to_error();
    if (!co_await c->flush()) co_return SshError::channel_error("the connection is closed").to_error();
    co_return ok_status();
}

// libssh 0.10 has no call that starts a key exchange, but it starts one by itself before it
// sends a packet once RekeyLimit's time has passed since the last exchange. The time limit is
// set to its least (one second), an ignore message is sent, and the limit is put back at once,
// so exactly that packet starts the exchange. `last` is when the previous exchange began: an
// exchange less than a second old is first waited out.
asio::awaitable<Status> request_key_exchange(std::shared_ptr<SessionCore> c, std::uint32_t configured_seconds,
                                             std::chrono::steady_clock::time_point& last) {
    constexpr auto kLeast = std::chrono::milliseconds(1200);  // the one second, with room
    const auto due = last + kLeast;
    if (std::chrono::steady_clock::now() < due) {
        asio::steady_timer timer(c->strand());
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
    }
    if (c->closed()) co_return SshError::channel_error("the connection is closed").to_error();
    std::uint32_t least = 1;
    const int set = c->call([&] { return ssh_options_set(c->session(), SSH_OPTIONS_REKEY_TIME, &least); });
    if (set != SSH_OK) co_return SshError::channel_error(library_error(*c)).to_error();
    const int sent = c->call([&] { return ssh_send_ignore(c->session(), ""); });
    c->call([&] { return ssh_options_set(c->session(), SSH_OPTIONS_REKEY_TIME, &configured_seconds); });
    if (sent != SSH_OK) co_return SshError::channel_error(library_error(*c)).to_error();
    last = std::chrono::steady_clock::now();
    if (!co_await c->flush()) co_return SshError::channel_error("the connection is closed").to_error();
    co_return ok_status();
}

}  // namespace

asio::awaitable<Status> Client::ping() {
    auto task = ping_server(core_);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Client::rekey() {
    auto task = request_key_exchange(core_, settings_.rekey_seconds.value_or(0), key_exchange_at_);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Result<std::unique_ptr<Channel>>> Client::open_session(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto task = open_channel(core_, OpenSpec{}, deadline);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Result<std::unique_ptr<Channel>>> Client::open_direct_tcpip(
    std::string host, std::uint16_t port, std::string originator, std::uint16_t originator_port,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    OpenSpec spec{true, std::move(host), port, std::move(originator), originator_port};
    auto task = open_channel(core_, std::move(spec), deadline);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Result<std::uint32_t>> Client::request_remote_forward(std::string address,
                                                                      std::uint16_t port) {
    auto task = listen_forward(core_, std::move(address), port);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Client::cancel_remote_forward(std::string address, std::uint32_t port) {
    auto task = cancel_forward(core_, std::move(address), port);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Result<std::unique_ptr<Channel>>> Client::open_direct_streamlocal(
    std::string path, std::optional<std::chrono::steady_clock::time_point> deadline) {
    OpenSpec spec;
    spec.streamlocal = true;
    spec.host = std::move(path);
    auto task = open_channel(core_, std::move(spec), deadline);
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Client::authenticate(LoginProcedure procedure) {
    stage(hooks_, "auth");
    auto self = shared_from_this();
    auto task = self->authenticate_on_strand(std::move(procedure));
    co_return co_await on_strand(core_, std::move(task));
}

asio::awaitable<Status> Client::authenticate_on_strand(LoginProcedure procedure) {
    auto running = procedure(*core_);
    Result<AuthOutcome> outcome = co_await std::move(running);
    note_banner();
    if (!outcome) co_return outcome.error();
    if (outcome->via == AuthOutcome::Via::not_logged_in) {
        if (outcome->refused_key) co_return SshError::key_refused(*outcome->refused_key).to_error();
        co_return SshError::auth_rejected_after(outcome->refused_methods).to_error();
    }
    auth_outcome_ = std::move(*outcome);
    core_->log(LogLevel::info, "SSH login accepted for " + settings_.user + "@" + settings_.host);
    if (settings_.server_alive_seconds) {
        ServerAlive alive{std::chrono::seconds(*settings_.server_alive_seconds),
                          settings_.server_alive_count_max, settings_.host};
        start_server_alive(core_, std::move(alive),
                           [](std::shared_ptr<SessionCore> c) -> asio::awaitable<void> {
                               (void)co_await ping_server(std::move(c));
                           });
    }
    co_return ok_status();
}

void Client::note_banner() {
    if (banner_) return;
    char* banner = core_->call([&] { return ssh_get_issue_banner(core_->session()); });
    if (banner == nullptr) return;
    banner_ = std::string(banner);
    ssh_string_free_char(banner);
    // The banner as received, line breaks included, as one record of the connection's log sink,
    // which filters its secrets before the process log sees it.
    core_->log(LogLevel::warn, *banner_);
}

}  // namespace quorv::ssh::client
