// The terminal session's start.
#include "ssh/shell/session_start.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json.hpp>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/events.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "ssh/session_log/session_log.hpp"
#include "ssh/shell/forward_only.hpp"
#include "ssh/shell/log_target.hpp"
#include "ssh/shell/session_forwards.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_loop.hpp"
#include "ssh/shellio/shell_init.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;

namespace {

// Creating the log's folder and file is file-system work: it runs on a blocking pool (the
// environment's runtime, or the one whose worker runs the start).
asio::awaitable<std::optional<session_log::SessionLog>> open_log(const ShellEnv& env,
                                                                 const flow::SessionStart& start) {
    // No log configuration means no log and no error. `env` and `start` are references, so the
    // caller must keep both alive across the waits below.
    const auto& config = start.terminal.session_log;
    if (!config) co_return std::nullopt;
    const std::string host = start.connection.host;
    const std::uint16_t port = start.connection.port;
    // The job owns copies of all it needs, as it may run on another thread.
    auto job = [config = *config, host, port] { return session_log::open_session_log(config, host, port); };
    std::optional<Result<session_log::SessionLog>> ran;
    if (env.runtime) {
        auto result = co_await runtime::run_blocking(*env.runtime, std::move(job));
        ran.emplace(std::move(result));
    } else if (runtime::on_worker_thread()) {
        auto result = co_await runtime::run_blocking(std::move(job));
        ran.emplace(std::move(result));
    } else {
        // With neither a runtime nor a worker thread there is no pool to use, so the file work
        // blocks the calling thread.
        ran.emplace(job());
    }
    auto& opened = *ran;
    if (opened) {
        QLOG_INFO(kLogTarget, "SSH '{}' logging to {}", host, opened->path().string());
        co_return std::move(*opened);
    }
    QLOG_ERROR(kLogTarget, "SSH '{}' session log not opened: {}", host, opened.message());
    // A log that cannot be opened does not stop the session: the failure is logged, sent as an
    // event if there is a sink, and the start goes on without a log.
    if (env.events) (void)env.events.send(events::kLogError, {host, opened.message()});
    co_return std::nullopt;
}

// Rethrowing is the way to get at the exception's type and text, so the pointer must hold an
// exception. The last handler covers types not derived from std::exception.
void report_task_failure(std::string connection_id, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QLOG_ERROR(kLogTarget, "SSH '{}' session task failed: {}", connection_id, e.what());
    } catch (...) {
        QLOG_ERROR(kLogTarget, "SSH '{}' session task failed", connection_id);
    }
}

}  // namespace

// The init line is meant for an interactive shell. Without channel options that is assumed; with
// them, a RemoteCommand or a missing PTY rules it out. The channel is tested first, so a
// SessionType none session never gets the line.
bool wants_shell_integration(const flow::SessionStart& start) {
    if (!start.channel || !start.terminal.inject_colors) return false;
    const sshconf::SessionChannelOptions* channel_options =
        start.options ? start.options->session_channel.get() : nullptr;
    if (!channel_options) return true;
    return !channel_options->remote_command && start.pty;
}

// Prepares everything that can still fail, then spawns the session task and returns its live
// handle. Forward set-up and the init line can end the start with an error; `start` is owned by
// this coroutine, so its channel is dropped with it. The log is opened after those exits, so a
// start that fails there creates no log file. `env` is a reference and must stay valid until this
// coroutine completes.
asio::awaitable<Result<flow::LiveSession>> start_session(const ShellEnv& env, flow::SessionStart start) {
    const runtime::Clock& clock = env.clock ? *env.clock : runtime::system_clock();

    // The connection's forwards start with the session; their notices become its first lines. A
    // failure under ExitOnForwardFailure ends the start (dropping the channel closes it).
    std::vector<std::string> forward_warnings;
    std::shared_ptr<forwarding::ForwardRegistry> forward_registry;
    if (start.handle) {
        auto connection = std::dynamic_pointer_cast<client::Client>(start.handle->connection);
        // Set-up runs only if the connection already has a forwarding state. Otherwise
        // forward_registry stays null, and SessionForwards builds a registry when the first
        // forwarding request arrives.
        if (auto state = connection ? forwarding::forwarding_state_of(*connection) : nullptr) {
            auto setup = co_await forwarding::setup_forwardings(start.handle, state);
            if (!setup) co_return make_error(setup.error().kind, setup.message());
            forward_registry = setup->registry;
            forward_warnings = std::move(setup->notices);
        }
    }

    // Shell integration: typed now, or handed to the loop to send once the login output is quiet.
    std::optional<shellio::PendingShellInit> pending_init;
    if (wants_shell_integration(start)) {
        std::optional<std::string_view> shell;
        if (start.shell) shell = *start.shell;
        if (auto line = shellio::shell_init_line(shell)) {
            // With the login message shown, the line waits in pending_init together with the
            // current steady time. Otherwise it is written at once, which has to happen before the
            // channel is moved into the loop's inputs.
            if (start.terminal.show_login_message) {
                pending_init = shellio::PendingShellInit::start(std::move(*line), clock.steady_now());
            } else if (auto written = co_await start.channel->write(std::move(*line)); !written) {
                co_return SshError::channel_error(fmt::format("Color init failed: {}", written.message()))
                    .to_error();
            }
        }
    }

    std::optional<session_log::SessionLog> session_log = co_await open_log(env, start);
    // The two halves part here: the receiver goes to the session task, the sender to the
    // ShellSession returned to the caller.
    auto [sender, receiver] = control::make_command_queue();
    std::string label = fmt::format("{}:{}", start.connection.host, start.connection.port);

    asio::any_io_executor executor = env.executor;
    if (!executor) executor = co_await asio::this_coro::executor;
    // The shell loop runs on its connection's strand: every channel call it makes then stays on the
    // thread that runs the connection instead of waking another worker for each hop.
    auto strand = start.channel ? start.channel->core()->strand() : asio::make_strand(executor);
    // A separate copy, because start.connection is moved into the result while the error handler
    // may still be needed.
    const std::string id = start.connection.id;
    auto on_error = [id](std::exception_ptr error) { report_task_failure(id, error); };

    if (start.channel) {
        ShellLoopInputs inputs;
        // The channel is moved, but the handle is copied, since the forwards and the returned
        // LiveSession need it too.
        inputs.channel = make_shell_channel(std::move(start.channel), start.handle);
        inputs.connection_id = id;
        inputs.input = std::move(receiver);
        inputs.output = env.output;
        inputs.events = env.events;
        inputs.page_flow = env.page_flow;
        inputs.shell_init = std::move(pending_init);
        inputs.session_log = std::move(session_log);
        inputs.options = start.options ? start.options->session_channel : nullptr;
        inputs.pty = start.pty;
        inputs.label = std::move(label);
        inputs.forward_lines = std::move(forward_warnings);
        inputs.forward_commands = std::make_shared<SessionForwards>(start.handle, forward_registry);
        // A plain pointer to the object that forward_commands owns, so it is valid only as long as
        // that shared pointer is held, and it must be set after it.
        inputs.forwards = inputs.forward_commands.get();
        inputs.connection_log = env.connection_log;
        inputs.clock = env.clock;
        inputs.runtime = env.runtime;
        inputs.mirror = env.mirror;
        // Runs on the complete inputs before they are moved into the loop, and so before the task
        // is spawned.
        prepare_shell_window(inputs);
        runtime::spawn_detached(strand, run_shell_loop(std::move(inputs)), on_error);
    } else {
        ForwardOnlyInputs inputs;
        inputs.connection_id = id;
        inputs.input = std::move(receiver);
        inputs.output = env.output;
        inputs.events = env.events;
        // The task gets its own references to the connection and the forwards, independent of
        // those held by the caller.
        inputs.handle = start.handle;
        inputs.forwards = forward_registry;
        inputs.connection_log = env.connection_log;
        runtime::spawn_detached(strand, run_forward_only(std::move(inputs)), on_error);
    }

    // The remaining parts of `start` are moved only now, after both branches have copied what they
    // need.
    flow::LiveSession live;
    live.connection = std::move(start.connection);
    live.handle = std::move(start.handle);
    live.hop_handles = std::move(start.hop_handles);
    live.session = std::make_shared<ShellSession>(std::move(sender));
    co_return live;
}

}  // namespace quorv::ssh::shell
