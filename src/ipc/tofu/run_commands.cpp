// Runs with streamed output, and the OpenTofu executables: status, pin, removal, installation.
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <string>
#include <system_error>

#include "crypto/random.hpp"
#include "dispatch/page_events.hpp"
#include "ipc/tofu/frame.hpp"
#include "ipc/tofu/run_commands.hpp"
#include "ipc/tofu/tool_place.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "tofu/cli/pins.hpp"
#include "tofu/run/command_args.hpp"
#include "tofu/run/local_run.hpp"
#include "tofu/run/remote_run.hpp"
#include "toolchain/progress.hpp"
#include "toolchain/slot.hpp"
#include "toolchain/tofu_install.hpp"

namespace quorv::ipc::tofu_cmd {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// The closing line of a run that threw, so the page stops waiting.
void send_thrown(const records::EventSink& sink, const std::string& run_id, std::exception_ptr thrown) {
    // This text stays as it is when the thrown object does not derive from std::exception, since
    // the catch-all below leaves it alone.
    std::string failure = "The run failed.";
    try {
        // Rethrowing is the standard way to get from an exception_ptr back to a typed exception
        // and its what() text.
        std::rethrow_exception(std::move(thrown));
    } catch (const std::exception& e) {
        failure = std::string("The run failed: ") + e.what();
    } catch (...) {
    }
    tofu::send_run_line(sink, run_id, "stderr", std::move(failure), true, 1);
}

// The local run, holding the state whose toolchain it uses until it ends.
asio::awaitable<void> local_run_task(std::shared_ptr<state::AppState> keep, tofu::RunParams params,
                                     records::EventSink sink) {
    // Copied before params is moved into the run, because the failure line below still needs the
    // id.
    const std::string run_id = params.run_id;
    std::exception_ptr thrown;
    try {
        auto& slot = keep->slot<toolchain::ToolchainSlot>();
        // Holds bare pointers into the slot, which belongs to the application state. The keep
        // parameter lives in this coroutine's frame, so an owning pointer there keeps them valid
        // across the await.
        tofu::LocalTools tools{keep->data_dir(), &slot.env, slot.feed, &slot.locks};
        auto running = tofu::run_tofu(std::move(tools), std::move(params), sink);
        (void)co_await std::move(running);
    } catch (...) {
        thrown = std::current_exception();
    }
    // A throw from the run ends here as a line on the page. The completion handler given to
    // spawn_detached ignores its exception, so without this step the page would hear nothing.
    if (thrown) send_thrown(sink, run_id, std::move(thrown));
}

// The run on the host of `connection`.
asio::awaitable<void> remote_run_task(std::shared_ptr<ssh::SharedConnection> connection,
                                      std::string connection_id, tofu::RunParams params,
                                      records::EventSink sink) {
    const std::string run_id = params.run_id;
    std::exception_ptr thrown;
    try {
        auto running = tofu::stream_tofu_output(std::move(connection), std::move(connection_id),
                                                std::move(params), sink);
        // Nothing is sent on a normal return: send_thrown covers only a run that ended by
        // throwing.
        co_await std::move(running);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) send_thrown(sink, run_id, std::move(thrown));
}

bool is_file(const fs::path& path) {
    // With the error_code overload a missing or unreachable path gives false instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Answers with the run id without waiting for the tool to finish; the output follows as events
// carrying that id. The detached task gets its own copies of what it needs, since this frame is
// gone while the run goes on.
RunTask<std::string> tofu_run_command(dispatch::FrontendCall& call, state::AppState& state,
                                      RunCommandArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    std::string run_id = crypto::random_uuid_v4();
    const tofu::TofuCommandRequest& request = args.request;
    QUORV_CO_TRY(tofu::TofuProject project, co_await find_project(state, request.projectId));
    tofu::EnvPairs env = project_environment(project);
    const fs::path folder = project.path;
    const fs::path saved_plan = folder / std::string(tofu::kSavedPlan);
    bool has_saved_plan = false;
    // Only a local target is checked for a saved plan. For an SSH target the flag stays false,
    // even if the project folder on this machine holds one. Capturing by reference works because
    // this frame stays suspended until the check is done.
    if (request.target.is_local())
        has_saved_plan = co_await runtime::run_blocking([&saved_plan] { return is_file(saved_plan); });
    const tofu::RunDecision decision = tofu::decide_run(request, has_saved_plan);
    records::EventSink sink = dispatch::page_events(call.shell);
    // A refused request still returns a run id, not an error: the reason reaches the page as a
    // closing stderr line, and no task is spawned.
    if (decision.refused) {
        tofu::send_run_line(sink, run_id, "stderr", *decision.refused, true, 1);
        co_return run_id;
    }
    // The id is copied, not moved, because it is also the return value.
    tofu::RunParams params{run_id, folder, tofu::tofu_command_args(request, decision.use_saved_plan),
                           std::move(env)};
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    // With a shell, the run goes on the shell's task executor; without one it shares the executor
    // of this call.
    if (call.shell) executor = call.shell->task_executor();
    if (request.target.is_local()) {
        std::shared_ptr<state::AppState> keep = call.shell ? call.shell->app_state() : nullptr;
        // The aliasing constructor with an empty owner makes a non-null pointer that owns nothing.
        // It neither deletes the state nor prolongs its life, so a caller without a shell state
        // must keep the state alive until the run ends.
        if (!keep) keep = std::shared_ptr<state::AppState>(std::shared_ptr<void>(), &state);
        runtime::spawn_detached(executor, local_run_task(std::move(keep), std::move(params), std::move(sink)),
                                [](std::exception_ptr) {});
    } else {
        // std::get throws if the target holds another alternative, so this relies on every
        // non-local target being Ssh.
        const std::string connection_id = std::get<tofu::target::Ssh>(request.target).connection_id;
        std::shared_ptr<ssh::SharedConnection> connection = co_await live_connection(state, connection_id);
        runtime::spawn_detached(
            executor,
            remote_run_task(std::move(connection), connection_id, std::move(params), std::move(sink)),
            [](std::exception_ptr) {});
    }
    co_return run_id;
}

RunTask<tofu::ToolchainStatus> tofu_binary_status(state::AppState& state, BinaryStatusArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    std::optional<fs::path> folder;
    if (args.projectId) {
        // The lock object lives only to the end of this block, so the path is copied out and the
        // status is read after it is gone. An id that is not in the store leaves the folder empty,
        // the same as giving no id.
        QUORV_CO_TRY(ProjectsLocked locked, co_await lock_projects(state));
        if (const tofu::TofuProject* project = locked.projects().find(*args.projectId))
            folder = project->path;
    }
    auto& slot = state.slot<toolchain::ToolchainSlot>();
    co_return co_await tofu::binary_status(state.data_dir(), slot.env, folder);
}

RunTask<tofu::ToolchainStatus> tofu_binary_pin(state::AppState& state, BinaryPinArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    QUORV_CO_TRY(tofu::TofuProject project, co_await find_project(state, args.projectId));
    const fs::path folder = project.path;
    const std::optional<std::string>& version = args.version;
    Status pinned = co_await runtime::run_blocking(
        [&folder, &version] { return tofu::write_version_pin(folder, version); });
    // A failed write ends the command here; otherwise the status is read after the write, so the
    // answer takes the new pin into account.
    QUORV_CO_CHECK(std::move(pinned));
    auto& slot = state.slot<toolchain::ToolchainSlot>();
    co_return co_await tofu::binary_status(state.data_dir(), slot.env, folder);
}

RunTask<void> tofu_binary_remove(state::AppState& state, BinaryRemoveArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    const fs::path data_dir = state.data_dir();
    const std::string& version = args.version;
    // The lambda refers to data_dir and version in place, so the call must be awaited here and not
    // detached.
    co_return co_await runtime::run_blocking(
        [&data_dir, &version] { return tofu::remove_tofu_version(data_dir, version); });
}

RunTask<std::string> tofu_binary_install(dispatch::FrontendCall& call, state::AppState& state,
                                         BinaryInstallArgs& args) {
    QUORV_CO_CHECK(tofu_on(state));
    auto& slot = state.slot<toolchain::ToolchainSlot>();
    const records::EventSink sink = dispatch::page_events(call.shell);
    // A shared copy keeps this feed alive through the whole install, whatever happens to slot.feed
    // meanwhile.
    const std::shared_ptr<const toolchain::ReleaseFeed> feed = slot.feed;
    // Borrows the sink by reference, which holds because the install is awaited within this frame.
    auto report = [&sink](std::string line) {
        toolchain::emit_install_progress(sink, "tofu", std::move(line));
    };
    Result<std::string> installed =
        co_await toolchain::install_tofu_version(*feed, slot.locks, state.data_dir(), args.version, report);
    if (!installed) {
        // The message is read before the error is moved out on the next line; swapping the two
        // would report a moved-from error.
        toolchain::emit_install_finished(sink, "tofu", false, installed.message());
        co_return std::move(installed).error();
    }
    toolchain::emit_install_finished(sink, "tofu", true, *installed);
    co_return std::move(*installed);
}

}  // namespace quorv::ipc::tofu_cmd
