#include "pty/manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "logging/log.hpp"
#include "pty/events.hpp"
#include "runtime/spawn.hpp"

namespace quorv::pty {

namespace asio = boost::asio;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Reaps the program as soon as it ends by itself, so a shell that exits leaves no zombie while
// its tab stays open.
asio::awaitable<void> reap_when_ended(asio::posix::stream_descriptor exit,
                                      std::weak_ptr<platform::PtyChild> child) {
    boost::system::error_code ec;
    co_await exit.async_wait(asio::posix::descriptor_base::wait_read,
                             asio::redirect_error(asio::use_awaitable, ec));
    if (auto alive = child.lock()) (void)alive->try_reap();
}

// The stream's own coroutines hold no reference to it: these keep it alive while they run.
asio::awaitable<void> start_output(std::shared_ptr<stream::PumpedConnection> output) {
    (void)co_await output->start();
}

asio::awaitable<void> close_output(std::shared_ptr<stream::PumpedConnection> output) {
    co_await output->close();
}

void watch_exit(const asio::any_io_executor& executor, const std::shared_ptr<platform::PtyChild>& child) {
    if (child->exit_fd() < 0) return;
    const int fd = ::fcntl(child->exit_fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    asio::posix::stream_descriptor exit(executor, fd);
    runtime::spawn_detached(executor, reap_when_ended(std::move(exit), child));
}

// How long the exit event waits, after the output's end, for the program to end and be reaped.
constexpr auto kExitStatusWait = std::chrono::seconds(3);
constexpr auto kExitStatusPoll = std::chrono::milliseconds(20);

// The exit event's payload: {"code": n} with the exit code, or 128 + the signal's number for a
// program that a signal ended (as shells report it); null when the status is not known.
std::optional<events::PtyExit> exit_payload(std::optional<int> status) {
    if (!status) return std::nullopt;
    if (WIFEXITED(*status)) return events::PtyExit{WEXITSTATUS(*status)};
    if (WIFSIGNALED(*status)) return events::PtyExit{128 + WTERMSIG(*status)};
    return std::nullopt;
}

// Sends the exit event once the program is reaped (or the wait is over), with its status.
asio::awaitable<void> send_exit(std::string id, std::shared_ptr<platform::PtyChild> child,
                                records::EventSink events) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto end = std::chrono::steady_clock::now() + kExitStatusWait;
    while (child && !child->try_reap() && std::chrono::steady_clock::now() < end) {
        timer.expires_after(kExitStatusPoll);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (Status sent =
            events.send(events::kExit, id, exit_payload(child ? child->exit_status() : std::nullopt));
        !sent)
        QLOG_ERROR(kLogTarget, "Failed to emit '{}': {}", records::event_name(events::kExit.pattern, id),
                   sent.message());
    QLOG_INFO(kLogTarget, "PTY '{}' reader thread exiting", id);
}

// The exit event and the reader's last log lines, once the output's state is final.
void report_end(const std::string& id, const std::shared_ptr<stream::PumpedConnection>& output,
                const TerminalEnv& env, std::shared_ptr<platform::PtyChild> child) {
    std::weak_ptr<stream::PumpedConnection> weak = output;
    auto events = env.events;
    auto executor = env.executor;
    output->on_state([id, weak, events, executor, child](stream::ConnectionState state) {
        if (!stream::is_final(state)) return;
        const auto connection = weak.lock();
        const auto outcome = connection ? connection->outcome() : std::nullopt;
        if (outcome && outcome->end == stream::PumpEnd::ReadFailed) {
            QLOG_DEBUG(kLogTarget, "PTY '{}' reader error: {}", id, outcome->error);
        } else if (outcome && outcome->end == stream::PumpEnd::EmitFailed) {
            QLOG_ERROR(kLogTarget, "Failed to emit '{}': {}", records::event_name(events::kData.pattern, id),
                       outcome->error);
        } else {
            QLOG_DEBUG(kLogTarget, "PTY '{}' reader got EOF", id);
        }
        runtime::spawn_detached(executor, send_exit(id, child, events));
    });
}

// Ends a terminal that leaves the registry: its whole session killed and the program reaped, then
// its output stopped; the stream sends its last pieces and the exit event on its own.
void end_session(PtySession& session, std::string_view id) {
    if (session.child) {
        if (Status killed = session.child->kill_session(); !killed)
            QLOG_WARN(kLogTarget, "Failed to kill PTY child '{}': {} (may have already exited)", id,
                      killed.message());
        (void)session.child->wait_exit();
    }
    if (session.output) runtime::spawn_detached(session.executor, close_output(session.output));
}

}  // namespace

platform::PtyCommand terminal_command(const std::optional<std::string>& shell,
                                      std::vector<std::string> args) {
    platform::PtyCommand command;
    command.program = shell ? *shell : platform::login_shell();
    command.args = std::move(args);
    command.env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
    const std::string name = lower(command.program);
    if (name.find("powershell") != std::string::npos || name.find("pwsh") != std::string::npos)
        command.args.emplace_back("-NoLogo");
    return command;
}

Result<std::string> spawn_local_pty(PtyRegistry& registry, const std::string& id,
                                    const std::optional<std::string>& shell, std::vector<std::string> args,
                                    std::uint16_t cols, std::uint16_t rows, const TerminalEnv& env) {
    platform::PtyCommand command = terminal_command(shell, std::move(args));
    QLOG_INFO(kLogTarget, "Spawning PTY '{}' with shell '{}' ({}x{})", id, command.program, cols, rows);

    auto started = registry.start(command, platform::PtySize{cols, rows});
    if (auto* failed = std::get_if<platform::PtyStartError>(&started)) {
        const std::string text = failed->step == platform::PtyStartStep::OpenPair
                                     ? "Failed to open PTY pair: " + failed->text
                                     : "Failed to spawn '" + command.program + "': " + failed->text;
        return pty_error(PtyErrorKind::SpawnFailed, text);
    }
    std::shared_ptr<platform::PtyChild> child =
        std::move(std::get<std::unique_ptr<platform::PtyChild>>(started));
    auto abandon = [&child] {
        (void)child->kill_session();
        (void)child->wait_exit();
    };

    auto reader = child->clone_reader();
    if (!reader) {
        abandon();
        return pty_error(PtyErrorKind::SpawnFailed, "Failed to clone PTY reader: " + reader.message());
    }
    auto ends = make_terminal_transport(std::move(*reader), "pty-reader-" + id);
    if (!ends) {
        abandon();
        return pty_error(PtyErrorKind::SpawnFailed, ends.message());
    }

    stream::StreamSetup setup;
    setup.event = records::event_name(events::kData.pattern, id);
    setup.sink = env.output;
    setup.flow.limit = env.window_bytes;
    setup.size = stream::TerminalSize{cols, rows};
    if (env.scrollback) {
        setup.tap = [sink = env.scrollback, id](std::string_view text) {
            try {
                sink(id, text);
            } catch (const std::exception&) {
                // The scrollback is a copy for the assistant: a failing hand-off loses that piece
                // only, never the terminal's own output.
            }
        };
    }
    auto output =
        stream::PumpedConnection::create(env.executor, std::move(ends->transport), std::move(setup));
    report_end(id, output, env, child);

    PtySession session;
    session.child = child;
    session.output = output;
    session.stop = ends->stop;
    session.executor = env.executor;
    session.cols = cols;
    session.rows = rows;
    if (env.page_flow) {
        session.registration = env.page_flow->add(output->event(), output->window());
        if (env.page != 0) (void)env.page_flow->watch(output->event(), env.page);
    }

    // A terminal already registered under this id is replaced, and its program ends with it: a
    // replaced shell is not left running without a tab. Its output still ends with its own exit
    // event under the same id.
    if (auto old = registry.sessions.find(id); old != registry.sessions.end()) {
        PtySession replaced = std::move(old->second);
        registry.sessions.erase(old);
        end_session(replaced, id);
    }
    registry.sessions.emplace(id, std::move(session));

    watch_exit(env.executor, child);
    runtime::spawn_detached(env.executor, start_output(output));
    QLOG_INFO(kLogTarget, "PTY '{}' spawned successfully", id);
    return id;
}

Status write_local_pty(PtyRegistry& registry, std::string_view id, std::span<const std::uint8_t> bytes) {
    auto it = registry.sessions.find(id);
    if (it == registry.sessions.end()) return pty_error(PtyErrorKind::NotFound, id);
    if (Status written = it->second.child->write_all(bytes, kWriteStall); !written)
        return pty_error(PtyErrorKind::WriteFailed, written.message());
    return ok_status();
}

Result<std::optional<platform::PtyInputModes>> local_pty_input_modes(PtyRegistry& registry,
                                                                     std::string_view id) {
    auto it = registry.sessions.find(id);
    if (it == registry.sessions.end()) return pty_error(PtyErrorKind::NotFound, id);
    return it->second.child->input_modes();
}

Status show_in_local_pty(PtyRegistry& registry, std::string_view id, std::string_view text) {
    auto it = registry.sessions.find(id);
    if (it == registry.sessions.end()) return pty_error(PtyErrorKind::NotFound, id);
    return it->second.output->show(text);
}

Status resize_local_pty(PtyRegistry& registry, std::string_view id, std::uint16_t cols, std::uint16_t rows) {
    auto it = registry.sessions.find(id);
    if (it == registry.sessions.end()) return pty_error(PtyErrorKind::NotFound, id);
    if (Status resized = it->second.child->resize(platform::PtySize{cols, rows}); !resized)
        return pty_error(PtyErrorKind::ResizeFailed, resized.message());
    it->second.cols = cols;
    it->second.rows = rows;
    QLOG_DEBUG(kLogTarget, "Resized PTY '{}' to {}x{}", id, cols, rows);
    return ok_status();
}

Status close_local_pty(PtyRegistry& registry, std::string_view id) {
    auto it = registry.sessions.find(id);
    if (it == registry.sessions.end()) return pty_error(PtyErrorKind::NotFound, id);
    PtySession session = std::move(it->second);
    registry.sessions.erase(it);
    end_session(session, id);
    QLOG_INFO(kLogTarget, "Closed PTY '{}'", id);
    return ok_status();
}

PtyManager::PtyManager() = default;

PtyManager::~PtyManager() {
    thread_.join();
}

bool PtyManager::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

std::vector<std::string> PtyManager::ids() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, session] : registry_.sessions) out.push_back(id);
    return out;
}

}  // namespace quorv::pty
