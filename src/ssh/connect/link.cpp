#include "ssh/connect/link.hpp"

#include "ssh/connect/algorithm_mismatch.hpp"

#include "ssh/userauth/login.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/error.hpp"
#include "ssh/gssapi/gss_kex_setup.hpp"
#include "ssh/hostkeys/events.hpp"
#include "ssh/hostkeys/host_key_order.hpp"
#include "ssh/hostkeys/kex_notice.hpp"
#include "ssh/hostkeys/policy_check.hpp"
#include "ssh/hostkeys/verify.hpp"
#include "ssh/sshconf/library_algorithms.hpp"

namespace quorv::ssh::connect::detail {

namespace asio = boost::asio;

net::SocketOptions socket_options(const sshconf::SessionOptions& options) {
    net::SocketOptions s;
    s.bind_address = options.bind_address;
    s.bind_interface = options.bind_interface;
    s.ip_qos_interactive = options.ip_qos_interactive;
    s.ip_qos_bulk = options.ip_qos_bulk;
    if (options.connect_timeout) s.connect_timeout = *options.connect_timeout;
    s.connection_attempts = options.connection_attempts;
    s.tcp_keep_alive = options.tcp_keep_alive;
    switch (options.address_family) {
        case sshconf::AddressFamily::any:
            s.address_family = net::AddressFamily::any;
            break;
        case sshconf::AddressFamily::inet:
            s.address_family = net::AddressFamily::inet;
            break;
        case sshconf::AddressFamily::inet6:
            s.address_family = net::AddressFamily::inet6;
            break;
    }
    return s;
}

client::ClientSettings client_settings(std::string host, std::uint16_t port, std::string user,
                                       const sshconf::SessionOptions& options, int log_verbosity) {
    const sshconf::EngineLists lists = sshconf::engine_lists(options);
    client::ClientSettings s;
    s.host = std::move(host);
    s.port = port;
    s.user = std::move(user);
    s.kex = lists.kex;
    s.host_key_algorithms = lists.host_key_algorithms;
    s.ciphers = lists.ciphers;
    s.macs = lists.macs;
    s.compression = lists.compression;
    s.log_verbosity = log_verbosity;
    // A RekeyLimit the configuration sets; without one libssh keeps its own limits.
    const bool rekey_set = std::any_of(options.applied.begin(), options.applied.end(), [](const auto& a) {
        return a.keyword == sshconf::Keyword::RekeyLimit;
    });
    if (rekey_set) {
        s.rekey_bytes = options.client.rekey_bytes_written;
        s.rekey_seconds = options.client.rekey_seconds;
    }
    s.server_alive_seconds = options.client.keepalive_interval_seconds;
    s.server_alive_count_max = options.client.keepalive_max;
    return s;
}

std::optional<proxy::ProxyCommandSetting> proxy_command_setting(const sshconf::SessionOptions& options) {
    if (!options.proxy_command) return std::nullopt;
    const auto& spec = *options.proxy_command;
    return proxy::ProxyCommandSetting{spec.command, spec.host, spec.host_key_name};
}

std::shared_ptr<const sshconf::SessionOptions> hop_options(const client::HopTarget& hop) {
    if (hop.options) return hop.options;
    return std::make_shared<const sshconf::SessionOptions>(
        sshconf::build_session_options(nullptr, hop.host, hop.port, hop.user, false));
}

std::string failure_detail(const Error& error) {
    std::string_view prefix;
    if (SshError::is(error, SshError::Kind::connection_failed)) prefix = "Connection failed: ";
    if (SshError::is(error, SshError::Kind::channel_error)) prefix = "Channel error: ";
    std::string_view text = error.message;
    if (!prefix.empty() && text.starts_with(prefix)) return std::string(text.substr(prefix.size()));
    return error.message;
}

Error connection_failed(std::string text) {
    return SshError::connection_failed(std::move(text)).to_error();
}

namespace {

log::OpenSshLogLevel level_of(const sshconf::SessionOptions& options) {
    if (!options.log_level) return log::OpenSshLogLevel::info;
    return sshconf::log_verbosity_or_info(*options.log_level);
}

hostkeys::StrictHostKeyChecking mode_of(const sshconf::SessionOptions& options) {
    if (!options.host_keys) return hostkeys::StrictHostKeyChecking::ask;
    switch (options.host_keys->strict_host_key_checking) {
        case sshconf::StrictHostKeyChecking::yes:
            return hostkeys::StrictHostKeyChecking::yes;
        case sshconf::StrictHostKeyChecking::accept_new:
            return hostkeys::StrictHostKeyChecking::accept_new;
        case sshconf::StrictHostKeyChecking::no:
            return hostkeys::StrictHostKeyChecking::no;
        case sshconf::StrictHostKeyChecking::ask:
            break;
    }
    return hostkeys::StrictHostKeyChecking::ask;
}

// The host's %-tokens for the KnownHostsCommand (unless the seams give them), and the seams.
std::shared_ptr<const hostkeys::HostKeyCheckEnv> host_key_check_env(const ConnectEnv& env,
                                                                    const LinkTarget& target) {
    auto check = env.host_key_check ? std::make_shared<hostkeys::HostKeyCheckEnv>(*env.host_key_check)
                                    : std::make_shared<hostkeys::HostKeyCheckEnv>();
    if (!check->command_tokens.h.empty()) return check;
    const sshconf::HostKeyPolicy& policy = *target.options->host_keys;
    sshconf::TokenContext& t = check->command_tokens;
    t.h = target.host;
    t.n = target.host;
    t.p = std::to_string(target.port);
    t.r = target.user;
    t.k = policy.host_key_alias.value_or(target.host);
    t.i = std::to_string(::getuid());
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
        t.u = pw->pw_name;
        t.d = pw->pw_dir;
    }
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) == 0) {
        t.l = name.data();  // with its domain
        t.L = t.l.substr(0, t.l.find('.'));
    }
    t.C = sshconf::connection_hash_hex(t.l, t.h, t.p, t.r, "");
    return check;
}

// libssh offers one host-key algorithm list: the algorithms of the key types known_hosts holds for
// the host go first, so that a host known by one type is not asked for another it prefers.
asio::awaitable<std::string> recorded_types_first(const ConnectEnv& env, const sshconf::HostKeyPolicy& policy,
                                                  const LinkTarget& target, std::string algorithms) {
    auto read = [policy, host = target.host, port = target.port] {
        return hostkeys::recorded_host_key_types(policy, host, port);
    };
    std::vector<std::string> recorded;
    if (env.runtime != nullptr) {
        recorded = co_await runtime::run_blocking(*env.runtime, std::move(read));
    } else {
        recorded = co_await runtime::run_blocking(std::move(read));
    }
    co_return hostkeys::order_host_key_algorithms(algorithms, recorded);
}

}  // namespace

AttemptLog::AttemptLog(const ConnectEnv& env, const sshconf::SessionOptions& options) {
    if (env.log) {
        log_ = env.log;
    } else if (env.logs != nullptr) {
        log_ = log::open_connection_log(*env.logs, options.log_level, options.log_verbose);
        registry_ = env.logs;
        append_on_failure_ = options.log_level.has_value() || !options.log_verbose.empty();
    } else {
        // Nobody reads this log's lines; it still filters secrets from the process log.
        log_ = std::make_shared<log::ConnectionLog>(0, level_of(options),
                                                    log::parse_log_verbose(options.log_verbose));
        append_on_failure_ = options.log_level.has_value() || !options.log_verbose.empty();
    }
}

AttemptLog::~AttemptLog() {
    if (registry_ != nullptr) registry_->close(*log_);
}

void AttemptLog::say(LogLevel level, std::string_view line) const {
    log_->record(log::LogRecord{log::RecordOrigin::quorv, level, line});
}

ConnectionLogSink AttemptLog::client_sink() const {
    // The client reports the server's login banner as its one record of several lines; libssh's
    // records are single lines.
    auto library = log::make_connection_log_sink(log_, log::RecordOrigin::library);
    auto banner = log::make_connection_log_sink(log_, log::RecordOrigin::banner);
    return [library = std::move(library), banner = std::move(banner)](LogLevel level, std::string_view line) {
        if (level == LogLevel::warn && line.find('\n') != std::string_view::npos)
            banner(LogLevel::info, line);
        else
            library(level, line);
    };
}

ConnectionLogSink AttemptLog::own_sink() const {
    return log::make_connection_log_sink(log_, log::RecordOrigin::quorv);
}

void AttemptLog::add_secret(std::string_view secret) const {
    if (!secret.empty()) log_->add_secret(secret);
}

void AttemptLog::add_secrets(const client::SshLogin& login) const {
    if (login.password) add_secret(*login.password);
    if (login.key_passphrase) add_secret(*login.key_passphrase);
    if (const auto* text = std::get_if<client::KeyFromText>(&login.key_source)) add_secret(text->text);
}

Error AttemptLog::fail(Error error) const {
    if (!append_on_failure_) return error;
    error.message = log::error_with_log_lines(std::move(error.message), *log_);
    return error;
}

asio::awaitable<Result<std::shared_ptr<client::Client>>> handshake(const ConnectEnv& env,
                                                                   const AttemptLog& log, Transport transport,
                                                                   const LinkTarget& target) {
    const sshconf::SessionOptions& options = gssapi::setup_gss_kex(*target.options, log.own_sink());
    hostkeys::HostKeyPolicy policy;
    policy.mode = mode_of(options);
    policy.context.store = env.host_store;
    policy.context.prompter = env.prompter;
    policy.context.events = env.events;
    policy.context.runtime = env.runtime;
    // The client reports "hostkey" itself as the check starts.

    client::ClientSettings settings =
        client_settings(target.host, target.port, target.user, options, log.library_verbosity());
    if (options.host_keys) {
        // The OpenSSH host-key policy decides in place of the own store; libssh's own known-hosts
        // files stay /dev/null and its configuration reader off (the client sets both).
        hostkeys::PolicyCheckContext check;
        check.policy = options.host_keys;
        check.identity = policy.context;
        check.dns_lookup = env.sshfp_lookup;
        check.env = host_key_check_env(env, target);
        policy.known_hosts_files = hostkeys::make_policy_host_key_check(std::move(check));
        if (options.host_keys->known_hosts_check)
            settings.host_key_algorithms =
                co_await recorded_types_first(env, *options.host_keys, target, settings.host_key_algorithms);
    }

    client::ClientHooks hooks;
    hooks.stage = target.stage;
    hooks.log = log.client_sink();
    hooks.check_host_key = hostkeys::make_host_key_check(std::move(policy));

    auto executor = co_await asio::this_coro::executor;
    auto connection = co_await client::Client::connect(executor, std::move(transport), std::move(settings),
                                                       std::move(hooks));
    if (!connection) {
        // No algorithm in common: the library's dump becomes a sentence a user can act on.
        Error failed = connection.error();
        const auto dump = failed.message.find("kex error");
        if (dump != std::string::npos) {
            if (auto explained = explain_algorithm_mismatch(std::string_view(failed.message).substr(dump)))
                failed.message = failed.message.substr(0, dump) + *explained;
        }
        co_return failed;
    }

    hostkeys::KexNoticeTarget notice;
    notice.host = target.host;
    notice.port = target.port;
    if (options.host_keys) notice.warn_weak_crypto = options.host_keys->warn_weak_crypto;
    notice.events = env.events;
    for (std::string_view name : hostkeys::kPostQuantumKex)
        if (!sshconf::LibraryAlgorithms::installed().supports(sshconf::AlgorithmKind::kex, name))
            notice.client_lacks.emplace_back(name);
    hostkeys::check_kex_algorithm(notice, (*connection)->kex_algorithm());
    co_return connection;
}

asio::awaitable<Status> login(const ConnectEnv& env, const AttemptLog&, client::Client& connection,
                              const LinkTarget& target, const client::SshLogin& login) {
    userauth::LoginContext context;
    context.credentials = login;
    context.user = target.user;
    context.host = target.host;
    context.port = target.port;
    context.prompter = env.prompter;
    context.events = env.events;
    context.keychain = env.keychain;
    if (target.options) {
        context.plan = target.options->auth;
        context.accepted_algorithms = target.options->public_key_algorithms;
        context.pkcs11_provider = target.options->pkcs11_provider;
    }
    auto procedure = userauth::login_procedure(std::move(context));
    co_return co_await connection.authenticate(std::move(procedure));
}

}  // namespace quorv::ssh::connect::detail
