// The session channel's request sequence (plain and options mode) and its libssh form.
#include "ssh/shell/session_channel.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/shell/log_target.hpp"
#include "ssh/shellio/session_text.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

namespace {

// Only for failures after open() has succeeded. The channel is released before the error is built,
// so a caller that gets an error has no half-prepared channel left to drop. A failed open() is
// reported without this helper, as there is nothing to release.
Error channel_error(SessionRequests& requests, std::string_view what, const Status& failed) {
    requests.release();
    return SshError::channel_error(fmt::format("{}: {}", what, failed.message())).to_error();
}

// Plain mode, used when there are no channel options. It insists on a PTY and on the final exec or
// shell, while a failure to send COLORTERM is ignored because the session works without it. The
// outcome is therefore always a channel with a PTY.
asio::awaitable<Result<RequestOutcome>> plain_sequence(SessionRequests& requests, std::uint16_t cols,
                                                       std::uint16_t rows,
                                                       std::optional<std::string> login_command) {
    if (auto opened = co_await requests.open(); !opened)
        co_return SshError::channel_error(fmt::format("Failed to open session: {}", opened.message()))
            .to_error();
    if (auto pty = co_await requests.pty(cols, rows); !pty)
        co_return channel_error(requests, "PTY request failed", pty);
    (void)co_await requests.env("COLORTERM", "truecolor");
    if (login_command) {
        if (auto exec = co_await requests.exec(*login_command); !exec)
            co_return channel_error(requests, "Shell exec failed", exec);
    } else if (auto shell = co_await requests.shell(); !shell) {
        co_return channel_error(requests, "Shell request failed", shell);
    }
    co_return RequestOutcome{true, true};
}

// An explicit RequestTty setting decides alone. In the automatic case a PTY is asked for only when
// an interactive shell will run: a default_shell session without a command gets one, the same
// session with a command does not, and neither does a subsystem.
bool wants_pty(const sshconf::SessionChannelOptions& options, bool has_command) {
    switch (options.request_tty) {
        case sshconf::RequestTty::yes:
        case sshconf::RequestTty::force:
            return true;
        case sshconf::RequestTty::no:
            return false;
        case sshconf::RequestTty::automatic:
            break;
    }
    return !has_command && options.session_type == sshconf::SessionType::default_shell;
}

// The order matters: the PTY, forwarding and environment requests prepare the channel, and the
// shell, exec or subsystem request comes last because it starts the program that uses them.
// `options` is only a reference, so the caller must keep the object alive until this coroutine
// finishes. SessionType none returns before open(), leaving the channel unopened.
asio::awaitable<Result<RequestOutcome>> options_sequence(SessionRequests& requests,
                                                         const sshconf::SessionChannelOptions& options,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         std::optional<std::string> login_command,
                                                         X11Source x11) {
    if (options.session_type == sshconf::SessionType::none) co_return RequestOutcome{false, false};
    if (auto opened = co_await requests.open(); !opened)
        co_return SshError::channel_error(fmt::format("Failed to open session: {}", opened.message()))
            .to_error();

    std::optional<X11Setup> x11_setup;
    // The source may be an empty function, which would throw if called. It is asked only after the
    // channel is open, so a failed open never requests a set-up.
    if (x11) x11_setup = x11();

    // The login-shell command wins over RemoteCommand. The choice is made before the PTY decision
    // because the automatic case depends on whether there is a command.
    std::optional<std::string> command = login_command ? login_command : options.remote_command;
    const bool pty = wants_pty(options, command.has_value());
    if (pty) {
        if (auto sent = co_await requests.pty(cols, rows); !sent)
            co_return channel_error(requests, "PTY request failed", sent);
    }
    (void)co_await requests.env("COLORTERM", "truecolor");
    if (options.forward_agent) {
        if (auto sent = co_await requests.agent_forwarding(); !sent)
            co_return channel_error(requests, "Agent forwarding request failed", sent);
    }
    if (x11_setup) {
        // Unlike agent forwarding, X11 is optional: a failure is logged as a warning and the
        // session goes on without it.
        if (auto sent = co_await requests.x11(std::move(*x11_setup)); !sent)
            QLOG_WARN(kSessionOptionsLogTarget, "X11 forwarding request failed: {}", sent.message());
    }
    // Sent after COLORTERM and before the program starts. Failures are ignored one by one, so one
    // variable that cannot be sent does not hold back the rest.
    for (const auto& variable : options.env) (void)co_await requests.env(variable.first, variable.second);

    if (options.session_type == sshconf::SessionType::subsystem) {
        // A subsystem is started by name, and the name comes from the command text. The channel is
        // already open at this point, so it has to be released before returning.
        if (!command) {
            requests.release();
            co_return SshError::channel_error(
                "SessionType subsystem needs RemoteCommand to name the subsystem")
                .to_error();
        }
        if (auto sent = co_await requests.subsystem(*command); !sent)
            co_return channel_error(requests, "Subsystem request failed", sent);
    } else if (command) {
        if (auto sent = co_await requests.exec(*command); !sent)
            co_return channel_error(requests, "Command failed", sent);
    } else if (auto sent = co_await requests.shell(); !sent) {
        co_return channel_error(requests, "Shell request failed", sent);
    }
    co_return RequestOutcome{true, pty};
}

// The requests on a libssh session channel of `connection`.
class ClientRequests final : public SessionRequests {
  public:
    // Keeps a plain reference, so the client must outlive this object. channel_ is null until
    // open() succeeds, and the request methods dereference it unchecked: open() has to come first,
    // and none of them may follow release() or take().
    explicit ClientRequests(client::Client& connection) : connection_(connection) {}

    asio::awaitable<Status> open() override {
        auto opened = co_await connection_.open_session();
        if (!opened) co_return std::move(opened).error();
        channel_ = std::move(*opened);
        co_return ok_status();
    }
    asio::awaitable<Status> pty(std::uint32_t cols, std::uint32_t rows) override {
        co_return co_await channel_->request_pty(std::string(kTerminalType), cols, rows);
    }
    asio::awaitable<Status> env(std::string name, std::string value) override {
        co_return co_await channel_->request_env(std::move(name), std::move(value));
    }
    asio::awaitable<Status> agent_forwarding() override {
        co_return co_await channel_->request_agent_forwarding();
    }
    asio::awaitable<Status> x11(X11Setup setup) override {
        // The cookie bytes are encoded into a separate string, since the request takes hexadecimal
        // text: the single byte 0x0A is sent as "0a".
        std::string cookie = sshconf::x11_cookie_hex(setup.cookie);
        co_return co_await channel_->request_x11(false, std::move(setup.protocol), std::move(cookie),
                                                 setup.screen);
    }
    asio::awaitable<Status> subsystem(std::string name) override {
        co_return co_await channel_->request_subsystem(std::move(name));
    }
    asio::awaitable<Status> exec(std::string command) override {
        co_return co_await channel_->request_exec(std::move(command));
    }
    asio::awaitable<Status> shell() override { co_return co_await channel_->request_shell(); }
    void release() override { channel_.reset(); }

    // Hands the channel to the caller and leaves this object without one. The result is null when
    // open() was never called.
    std::unique_ptr<client::Channel> take() { return std::move(channel_); }

  private:
    client::Client& connection_;
    std::unique_ptr<client::Channel> channel_;
};

}  // namespace

// Parameters held by value live in this coroutine's frame. That keeps the options object alive
// while options_sequence uses a reference to it, and keeps `shell` alive for the view passed to
// login_shell_command. `requests` is a reference, so the caller must keep it until the sequence
// ends.
asio::awaitable<Result<RequestOutcome>> send_session_requests(
    SessionRequests& requests, std::shared_ptr<const sshconf::SessionChannelOptions> channel_options,
    std::uint16_t cols, std::uint16_t rows, std::optional<std::string> shell, X11Source x11) {
    std::optional<std::string_view> override_text;
    if (shell) override_text = *shell;
    std::optional<std::string> login_command = shellio::login_shell_command(override_text);
    if (!channel_options) co_return co_await plain_sequence(requests, cols, rows, std::move(login_command));
    co_return co_await options_sequence(requests, *channel_options, cols, rows, std::move(login_command),
                                        std::move(x11));
}

asio::awaitable<Result<SessionChannel>> request_session_channel_options(
    client::Client& connection, const sshconf::SessionOptions& options, std::uint16_t cols,
    std::uint16_t rows, std::optional<std::string> shell, X11Source x11) {
    ClientRequests requests(connection);
    auto outcome = co_await send_session_requests(requests, options.session_channel, cols, rows,
                                                  std::move(shell), std::move(x11));
    if (!outcome) co_return std::move(outcome).error();
    // For SessionType none this is still a success, with a null channel and pty false, so callers
    // must test the channel before using it.
    co_return SessionChannel{requests.take(), outcome->pty};
}

}  // namespace quorv::ssh::shell
