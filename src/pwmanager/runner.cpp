#include "pwmanager/runner.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/thread_name.hpp"
#include "core/wipe.hpp"
#include "platform/group_child.hpp"
#include "process/spawn.hpp"
#include "pwmanager/cli_location.hpp"
#include "pwmanager/errors.hpp"
#include "pwmanager/runner_output.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace quorv::pwmanager {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
using platform::GroupChild;
using platform::UniqueFd;

namespace {

// Variables of the program's own environment the client may see (compared ignoring ASCII case).
constexpr std::string_view kPassThrough[] = {
    "PATH",         "SystemRoot", "SYSTEMROOT",      "windir",      "SystemDrive",
    "TEMP",         "TMP",        "TMPDIR",          "USERPROFILE", "APPDATA",
    "LOCALAPPDATA", "HOME",       "XDG_CONFIG_HOME", "HTTP_PROXY",  "HTTPS_PROXY",
    "NO_PROXY",     "http_proxy", "https_proxy",     "no_proxy",
};

// The client's own settings; never inherited.
constexpr std::string_view kClientSettings[] = {
    "DEBUG",     "TIMEOUT",           "SERVERADDRESS",        "USERPRIVATEKEY", "USERPASSWORD",
    "MFAMODE",   "TOTPTOKEN",         "MFATOTPTOKEN",         "TOTPOFFSET",     "MFATOTPOFFSET",
    "MFARETRYS", "MFADELAY",          "TLSSKIPVERIFY",        "TLSCLIENTCERT",  "TLSCLIENTPRIVATEKEY",
    "WORKERS",   "SERVERVERIFYTOKEN", "SERVERVERIFYENCTOKEN",
};

constexpr std::size_t kScratchSize = 8192;
constexpr std::size_t kInitialBuffer = 16384;

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool listed(std::string_view name, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_iequal(n, name); });
}

bool valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const text::CodePoint cp = text::code_point_at(s, pos);
        if (cp.value == U'\uFFFD' && s.substr(pos, cp.length) != "\xEF\xBF\xBD") return false;
        pos += cp.length;
    }
    return true;
}

std::vector<std::string> process_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

std::string failed_text(std::string_view message) {
    return fmt::format("{}: {}", kProviderName, message);
}

CliOutcome failed(std::string message) {
    CliOutcome out;
    out.kind = CliOutcomeKind::failed;
    out.message = std::move(message);
    return out;
}

// The command line and environment of one run. Several strings carry secrets: all are wiped when
// the plan goes.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;  // args[0] is the program
    std::vector<std::string> env;   // "NAME=value"

    ExecPlan() = default;
    ExecPlan(const ExecPlan&) = delete;
    ExecPlan& operator=(const ExecPlan&) = delete;
    ~ExecPlan() {
        for (auto& a : args) wipe(a);
        for (auto& e : env) wipe(e);
    }

    void set(std::string_view name, std::string_view value) {
        std::string entry;
        entry.reserve(name.size() + 1 + value.size());
        entry.append(name).append("=").append(value);
        env.push_back(std::move(entry));
    }
};

// The secrets a run hands to the client: the stored ones, but with passphrase mode "ask" the
// caller's passphrase for listings and fetches.
struct CliSecrets {
    const crypto::SecretBytes* private_key = nullptr;
    const crypto::SecretBytes* passphrase = nullptr;
    const crypto::SecretBytes* totp_secret = nullptr;
};

const crypto::SecretBytes* present(const std::optional<crypto::SecretBytes>& s) {
    return s && !s->empty() ? &*s : nullptr;
}

CliSecrets effective_cli_secrets(const PasswordManagerSettings& settings, const CliOperation& operation,
                                 const crypto::SecretBytes* caller_passphrase) {
    CliSecrets secrets{present(settings.private_key), present(settings.passphrase),
                       present(settings.totp_secret)};
    if (operation.kind != CliOperationKind::version &&
        settings.passbolt().credentials == PassboltCredentials::Quorv &&
        settings.passphrase_mode() == PassphraseMode::Ask)
        secrets.passphrase = caller_passphrase && !caller_passphrase->empty() ? caller_passphrase : nullptr;
    return secrets;
}

std::vector<std::string> operation_args(const CliOperation& operation) {
    std::vector<std::string> args = passbolt_command_args(operation);
    if (operation.kind == CliOperationKind::list_entries) {
        for (const char* column : {"id", "name", "username", "uri", "folder_parent_id"}) {
            args.emplace_back("-c");
            args.emplace_back(column);
        }
    }
    return args;
}

// The whole command line and environment, or the message that stops the run.
Result<std::unique_ptr<ExecPlan>> build_passbolt_args(const std::filesystem::path& cli,
                                                      const PasswordManagerSettings& settings,
                                                      const CliSecrets& secrets,
                                                      const std::filesystem::path& isolated_config,
                                                      const CliOperation& operation,
                                                      const std::vector<std::string>& own_environment) {
    auto plan = std::make_unique<ExecPlan>();
    plan->program = cli.string();
    plan->args.push_back(plan->program);

    for (const std::string& entry : own_environment) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string_view name = std::string_view(entry).substr(0, eq);
        if (!valid_utf8(name) || !listed(name, kPassThrough) || listed(name, kClientSettings)) continue;
        plan->env.push_back(entry);
    }

    for (std::string& a : operation_args(operation)) plan->args.push_back(std::move(a));
    plan->args.emplace_back("--debug=false");
    if (operation.kind == CliOperationKind::version) return plan;
    const PassboltConfig& config = settings.passbolt();
    plan->args.emplace_back("--tlsSkipVerify=false");
    plan->args.push_back(fmt::format("--timeout={}s", clamp_timeout_secs(config.timeout_secs)));
    if (config.credentials == PassboltCredentials::CliConfig) return plan;

    const std::string_view server = text::trim_white_space(config.server_address);
    if (server.empty())
        return make_error(failed_text("no server address is set. Set it in Settings → Password managers."));
    if (!secrets.private_key)
        return make_error(failed_text("no private key is stored. Add it in Settings → Password managers."));
    if (!secrets.passphrase) {
        if (settings.passphrase_mode() == PassphraseMode::Stored)
            return make_error(
                failed_text("no passphrase is stored. Add it in Settings → Password managers."));
        return make_error(failed_text("the passphrase was not entered."));
    }
    plan->args.emplace_back("--config");
    plan->args.push_back(isolated_config.string());
    plan->set("SERVERADDRESS", server);
    plan->set("USERPRIVATEKEY", secrets.private_key->view());
    plan->set("USERPASSWORD", secrets.passphrase->view());
    if (config.mfa_mode == MfaMode::None) {
        plan->args.emplace_back("--mfaMode=none");
    } else {
        if (!secrets.totp_secret)
            return make_error(failed_text(
                "MFA is set to TOTP but no TOTP secret is stored. Add it in Settings → Password managers."));
        plan->args.emplace_back("--mfaMode=noninteractive-totp");
        plan->set("MFATOTPTOKEN", secrets.totp_secret->view());
    }
    return plan;
}

// --- starting the client -------------------------------------------------------------------------

struct Started {
    std::unique_ptr<GroupChild> child;  // killed with its group and reaped if nobody takes it
    int start_errno = 0;                // set when the exec failed
    UniqueFd out;
    UniqueFd err;
};

// Runs on the runner's own thread, which lives as long as the runner: the child's parent-death
// signal is bound to the thread that started it. Nothing else of Quorv's reaches the client: no
// descriptor but its three streams.
Started fork_client(const ExecPlan& plan) {
    Started started;
    auto out_pipe = platform::open_pipe();
    auto err_pipe = platform::open_pipe();
    if (!out_pipe || !err_pipe) {
        started.start_errno = errno ? errno : EMFILE;
        return started;
    }
    auto pid = process::spawn(process::SpawnSpec{.program = plan.program,
                                                 .argv = plan.args,
                                                 .env = plan.env,
                                                 .in = process::Stdio::null_device(),
                                                 .out = process::Stdio::descriptor(out_pipe->write.get()),
                                                 .err = process::Stdio::descriptor(err_pipe->write.get()),
                                                 .end_with_starter = true});
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!pid) {
        const Error& error = pid.error();
        started.start_errno = error.kind.domain == process::kSystemErrorDomain ? error.kind.code : EIO;
        return started;
    }
    started.child = std::make_unique<GroupChild>(*pid);
    started.out = std::move(out_pipe->read);
    started.err = std::move(err_pipe->read);
    return started;
}

asio::awaitable<std::shared_ptr<Started>> fork_on_runner_thread(std::shared_ptr<const ExecPlan> plan) {
    auto started = std::make_shared<Started>(fork_client(*plan));
    co_return started;
}

// --- reading ---------------------------------------------------------------------------------

// One output stream collected up to its cap; past the cap it is read and dropped.
struct CappedStream {
    explicit CappedStream(std::size_t cap) : cap(cap) { data.reserve(std::min(cap, kInitialBuffer)); }

    std::size_t cap;
    crypto::SecretBytes data;
    bool over_cap = false;
    bool open = true;
    std::optional<std::error_code> error;

    void take(const std::uint8_t* bytes, std::size_t n) {
        if (over_cap) return;
        if (data.size() + n > cap) {
            data = crypto::SecretBytes();  // wiped as it goes
            over_cap = true;
            return;
        }
        if (data.size() + n > data.capacity())
            data.reserve(std::min(cap, std::max(data.capacity() * 2, data.size() + n)));
        data.append({bytes, n});
    }
};

// Reads what is there now; false once the stream has ended (or failed).
bool drain(Descriptor& d, CappedStream& stream, crypto::SecretBytes& scratch) {
    for (;;) {
        const ssize_t n = ::read(d.native_handle(), scratch.data(), scratch.size());
        if (n > 0) {
            stream.take(scratch.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            stream.open = false;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        stream.error = std::error_code(errno, std::generic_category());
        stream.data = crypto::SecretBytes();
        stream.open = false;
        return false;
    }
}

asio::awaitable<void> readable(Descriptor& d) {
    co_await d.async_wait(Descriptor::wait_read, asio::use_awaitable);
}

struct Collected {
    std::optional<std::error_code> wait_error;
    int status = 0;
};

// Both streams to their end, read as they come so neither pipe fills; then the exit. The group is
// killed while the ended leader is still unreaped, so its id cannot be taken by anyone else.
asio::awaitable<Collected> read_capped_outputs(Descriptor& out, Descriptor& err, Descriptor& exited,
                                               GroupChild& child, CappedStream& out_stream,
                                               CappedStream& err_stream, crypto::SecretBytes& scratch) {
    while (out_stream.open || err_stream.open) {
        if (out_stream.open && err_stream.open) {
            auto a = readable(out);
            auto b = readable(err);
            co_await runtime::first_of(std::move(a), std::move(b));
        } else {
            auto one = readable(out_stream.open ? out : err);
            co_await std::move(one);
        }
        if (out_stream.open) drain(out, out_stream, scratch);
        if (err_stream.open) drain(err, err_stream, scratch);
    }
    Collected got;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR) continue;
            got.wait_error = std::error_code(errno, std::generic_category());
            co_return got;
        }
        if (info.si_pid != 0) break;
        auto wait = readable(exited);
        co_await std::move(wait);
    }
    child.kill_group();
    auto reaped = child.try_reap();
    if (!reaped || !*reaped) {
        got.wait_error = std::error_code(reaped ? ECHILD : EIO, std::generic_category());
        co_return got;
    }
    got.status = **reaped;
    co_return got;
}

std::string describe(const std::error_code& error) {
    return error.message();
}

// Holds one permit of the gate until the run ends in any way.
class Permit {
  public:
    explicit Permit(runtime::Semaphore* gate) : gate_(gate) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() {
        if (gate_) gate_->release();
    }

  private:
    runtime::Semaphore* gate_;
};

}  // namespace

// --- the runner ------------------------------------------------------------------------------------

struct CliRunner::Impl {
    explicit Impl(CliRunnerOptions o) : options(std::move(o)), gate(2), work(asio::make_work_guard(context)) {
        thread = std::thread([this] {
            set_thread_name("pwm-cli-spawn");
            context.run();
        });
    }
    ~Impl() {
        work.reset();
        context.stop();
        if (thread.joinable()) thread.join();
    }

    CliRunnerOptions options;
    runtime::Semaphore gate;
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
};

CliRunner::CliRunner(CliRunnerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
CliRunner::~CliRunner() = default;
const CliRunnerOptions& CliRunner::options() const {
    return impl_->options;
}
runtime::Semaphore& CliRunner::gate() {
    return impl_->gate;
}
CliRunner::Impl& CliRunner::impl() {
    return *impl_;
}

CliRunner& process_cli_runner() {
    static CliRunner runner{CliRunnerOptions{}};
    return runner;
}

bool is_key_unlock_failure(const Error& error) noexcept {
    return error.is(kCliErrorDomain, CliErrorCode::key_unlock_failed);
}

std::vector<std::string> passbolt_command_args(const CliOperation& operation) {
    switch (operation.kind) {
        case CliOperationKind::version:
            return {"--version"};
        case CliOperationKind::list_entries:
            return {"list", "resource", "--json"};
        case CliOperationKind::get_entry:
            return {"get", "resource", "--id=" + operation.entry_id, "--json"};
    }
    return {};
}

std::filesystem::path isolated_config_path(const std::filesystem::path& data_dir) {
    return data_dir / "pwmanager" / "passbolt-isolated.toml";
}

std::chrono::seconds run_time_limit(const CliOperation& operation, std::uint32_t timeout_secs,
                                    const RunnerLimits& limits) {
    if (operation.kind == CliOperationKind::version) return limits.version_limit;
    return std::chrono::seconds(clamp_timeout_secs(timeout_secs)) + limits.run_margin;
}

asio::awaitable<CliOutcome> run_passbolt_cli(CliRunner& runner, std::filesystem::path data_dir,
                                             const PasswordManagerSettings& settings, CliOperation operation,
                                             const crypto::SecretBytes* passphrase) {
    CliRunner::Impl& impl = runner.impl();
    const CliRunnerOptions& options = impl.options;

    auto located = options.locate ? options.locate(settings.passbolt().cli_path)
                                  : locate_passbolt_cli(settings.passbolt().cli_path);
    if (!located) co_return failed(located.error().message);

    const std::filesystem::path isolated = isolated_config_path(data_dir);
    if (settings.passbolt().credentials == PassboltCredentials::Quorv) {
        struct stat st {};
        if (::lstat(isolated.c_str(), &st) == 0)
            co_return failed(
                failed_text(fmt::format("{} exists, but Quorv keeps that path empty so the CLI reads no "
                                        "configuration file. Remove it "
                                        "and try again.",
                                        isolated.string())));
    }

    const std::chrono::seconds limit =
        run_time_limit(operation, settings.passbolt().timeout_secs, options.limits);

    std::optional<Permit> permit;
    if (operation.kind != CliOperationKind::version) {
        co_await impl.gate.acquire();
        permit.emplace(&impl.gate);
    }

    const CliSecrets secrets = effective_cli_secrets(settings, operation, passphrase);
    const std::vector<std::string> own_env =
        options.environment ? options.environment() : process_environment();
    auto built = build_passbolt_args(*located, settings, secrets, isolated, operation, own_env);
    if (!built) co_return failed(built.error().message);
    std::shared_ptr<const ExecPlan> plan(std::move(*built));

    auto fork = asio::co_spawn(impl.context, fork_on_runner_thread(plan), asio::use_awaitable);
    std::shared_ptr<Started> started = co_await std::move(fork);
    plan.reset();  // the secrets of the command line are wiped now
    if (!started->child) {
        if (started->start_errno == ENOENT)
            co_return failed(failed_text(fmt::format("the passbolt CLI was not found. {}", install_hint())));
        co_return failed(
            failed_text(fmt::format("could not start the CLI: {}", std::strerror(started->start_errno))));
    }
    std::unique_ptr<GroupChild> owned = std::move(started->child);
    GroupChild& child = *owned;

    auto executor = co_await asio::this_coro::executor;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    if (pidfd < 0)
        co_return failed(failed_text(fmt::format("could not start the CLI: {}", std::strerror(errno))));
    Descriptor exited(executor, pidfd);
    Descriptor out(executor, started->out.release());
    Descriptor err(executor, started->err.release());
    out.non_blocking(true);
    err.non_blocking(true);

    CappedStream out_stream(options.limits.stdout_cap);
    CappedStream err_stream(options.limits.stderr_cap);
    crypto::SecretBytes scratch(kScratchSize);

    const auto wait_limit = options.limits.limit_override
                                ? std::chrono::steady_clock::duration(*options.limits.limit_override)
                                : std::chrono::steady_clock::duration(limit);
    auto reading = read_capped_outputs(out, err, exited, child, out_stream, err_stream, scratch);
    std::optional<Collected> collected = co_await runtime::with_deadline(wait_limit, std::move(reading));
    scratch.wipe();
    if (!collected) {
        child.kill_group();
        co_return failed(failed_text(fmt::format("no answer within {} seconds.", limit.count())));
    }

    const auto read_failed = [](const std::error_code& e) {
        return failed(failed_text(fmt::format("reading the CLI's output failed: {}", describe(e))));
    };
    if (collected->wait_error) co_return read_failed(*collected->wait_error);
    if (out_stream.error) co_return read_failed(*out_stream.error);
    if (out_stream.over_cap) co_return failed(failed_text("the CLI printed more than Quorv accepts."));
    if (err_stream.error) co_return read_failed(*err_stream.error);
    if (err_stream.over_cap) err_stream.data = crypto::SecretBytes();

    const int status = collected->status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        CliOutcome outcome;
        outcome.kind = CliOutcomeKind::output;
        outcome.output = std::move(out_stream.data);
        co_return outcome;
    }
    CliErrorText text = passbolt_error_text(err_stream.data.view());
    CliOutcome outcome;
    outcome.kind = text.key_unlock_failed ? CliOutcomeKind::key_unlock_failed : CliOutcomeKind::failed;
    outcome.message = std::move(text.message);
    co_return outcome;
}

namespace {

Error outcome_error(CliOutcome& outcome) {
    const CliErrorCode code = outcome.kind == CliOutcomeKind::key_unlock_failed
                                  ? CliErrorCode::key_unlock_failed
                                  : CliErrorCode::failed;
    return make_error(ErrorKind{Errc::refused, kCliErrorDomain, static_cast<int>(code)},
                      std::move(outcome.message));
}

}  // namespace

asio::awaitable<Result<std::vector<PassboltEntry>>> passbolt_list_entries(
    CliRunner& runner, std::filesystem::path data_dir, const PasswordManagerSettings& settings,
    const crypto::SecretBytes* passphrase) {
    CliOutcome outcome = co_await run_passbolt_cli(runner, std::move(data_dir), settings,
                                                   CliOperation::list_entries(), passphrase);
    if (outcome.kind != CliOutcomeKind::output) co_return outcome_error(outcome);
    auto entries = parse_list_output(outcome.output.view());
    outcome.output = crypto::SecretBytes();
    if (!entries)
        co_return make_error(
            ErrorKind{Errc::refused, kCliErrorDomain, static_cast<int>(CliErrorCode::failed)},
            entries.error().message);
    co_return entries;
}

asio::awaitable<Result<crypto::SecretBytes>> passbolt_fetch_password(CliRunner& runner,
                                                                     std::filesystem::path data_dir,
                                                                     const PasswordManagerSettings& settings,
                                                                     std::string entry_id,
                                                                     const crypto::SecretBytes* passphrase) {
    auto id = parse_entry_id(entry_id);
    if (!id)
        co_return make_error(
            ErrorKind{Errc::invalid_argument, kCliErrorDomain, static_cast<int>(CliErrorCode::failed)},
            id.error().message);
    CliOutcome outcome = co_await run_passbolt_cli(runner, std::move(data_dir), settings,
                                                   CliOperation::get_entry(std::move(*id)), passphrase);
    if (outcome.kind != CliOutcomeKind::output) co_return outcome_error(outcome);
    auto password = parse_secret_output(outcome.output.view());
    outcome.output = crypto::SecretBytes();
    if (!password)
        co_return make_error(
            ErrorKind{Errc::refused, kCliErrorDomain, static_cast<int>(CliErrorCode::failed)},
            password.error().message);
    co_return password;
}

}  // namespace quorv::pwmanager
