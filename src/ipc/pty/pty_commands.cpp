#include <fmt/format.h>

#include <memory>
#include <utility>

#include "ipc/pty/commands.hpp"
#include "logging/log.hpp"
#include "mcp/area.hpp"
#include "pty/manager.hpp"

namespace quorv::ipc::pty_cmd {

namespace {

// Output events go, as the terminal's text in a JSON string, only to the window that opened the
// terminal (as an SSH terminal's do): a flood of one terminal never stands in the way of another
// window's calls and events. Its other events go to every window.
pty::TerminalEnv terminal_env(dispatch::FrontendCall& call, state::AppState& state) {
    pty::TerminalEnv env;
    env.executor = call.shell->task_executor();
    std::shared_ptr<dispatch::ShellContext> shell = call.shell;
    env.output = [shell, window = call.window](std::string_view event, std::string_view text) -> Status {
        return window.empty() ? shell->emitter().emit_text(event, text)
                              : shell->emitter().emit_text_to(window, event, text);
    };
    env.events = [shell](std::string_view event, std::string payload_json) -> Status {
        return shell->emitter().emit_json(event, std::move(payload_json));
    };
    env.page_flow = state.page_flow;
    env.page = call.page;
    // The shared-session scrollback, in the order the terminal read its output.
    std::weak_ptr<mcp::McpState> mcp = state.slot<mcp::McpArea>().state;
    env.scrollback = [mcp, executor = env.executor](std::string_view id, std::string_view text) {
        if (auto live = mcp.lock()) live->mirror_output(executor, id, text);
    };
    return env;
}

}  // namespace

std::string spawn_log_line(const PtySpawnArgs& args) {
    const std::string shell = args.shell ? fmt::format("Some(\"{}\")", *args.shell) : std::string("None");
    return fmt::format("IPC pty_spawn: id={}, shell={}, {}x{}", args.id, shell, args.cols, args.rows);
}

// The operations are handed named values: their coroutine frames outlive the caller's
// temporaries only through these copies.
Task<std::string> pty_spawn(dispatch::FrontendCall& call, state::AppState& state, PtySpawnArgs& args) {
    QLOG_INFO(kLogTarget, "{}", spawn_log_line(args));
    pty::TerminalEnv env = terminal_env(call, state);
    auto op = [id = args.id, shell = args.shell, list = args.args.value_or(std::vector<std::string>{}),
               cols = args.cols, rows = args.rows, env = std::move(env)](pty::PtyRegistry& registry) {
        return pty::spawn_local_pty(registry, id, shell, list, cols, rows, env);
    };
    auto spawned = co_await state.pty_terminals->run<std::string>(std::move(op));
    co_return spawned;
}

Task<void> pty_write(state::AppState& state, PtyWriteArgs& args) {
    auto op = [id = args.id, data = std::move(args.data)](pty::PtyRegistry& registry) {
        return pty::write_local_pty(registry, id, data);
    };
    auto written = co_await state.pty_terminals->run<void>(std::move(op));
    co_return written;
}

Task<void> pty_resize(state::AppState& state, PtyResizeArgs& args) {
    QLOG_DEBUG(kLogTarget, "IPC pty_resize: id={}, {}x{}", args.id, args.cols, args.rows);
    auto op = [id = args.id, cols = args.cols, rows = args.rows](pty::PtyRegistry& registry) {
        return pty::resize_local_pty(registry, id, cols, rows);
    };
    auto resized = co_await state.pty_terminals->run<void>(std::move(op));
    co_return resized;
}

Task<void> pty_close(state::AppState& state, PtyIdArgs& args) {
    QLOG_INFO(kLogTarget, "IPC pty_close: id={}", args.id);
    auto op = [id = args.id](pty::PtyRegistry& registry) { return pty::close_local_pty(registry, id); };
    auto closed = co_await state.pty_terminals->run<void>(std::move(op));
    co_return closed;
}

}  // namespace quorv::ipc::pty_cmd
