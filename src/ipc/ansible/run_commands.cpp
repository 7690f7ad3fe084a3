// Runs: one Ansible command started in the background, its lines streamed on its event.
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "ansible/run.hpp"
#include "crypto/random.hpp"
#include "dispatch/page_events.hpp"
#include "ipc/ansible/commands.hpp"
#include "runtime/spawn.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ipc::ansible_cmd {

namespace asio = boost::asio;

namespace {

// The run, holding the state whose toolchain, registry and locks it uses until it ends. A run
// that throws still ends with its closing line, the failure, so the page stops waiting.
asio::awaitable<void> run_task(std::shared_ptr<state::AppState> keep, ansible::RunContext run,
                               records::EventSink sink) {
    const std::string run_id = run.run_id;
    std::string failure;
    try {
        ansible::RunTools tools{keep->data_dir(), &keep->slot<toolchain::ToolchainSlot>().env,
                                keep->ssh_connections, &keep->slot<ansible::RemoteRunLocks>()};
        auto running = ansible::run_ansible(std::move(tools), std::move(run), sink);
        co_await std::move(running);
        co_return;
    } catch (const std::exception& e) {
        failure = std::string("The run failed: ") + e.what();
    } catch (...) {
        failure = "The run failed.";
    }
    ansible::fail_run(sink, run_id, std::move(failure));
}

}  // namespace

Task<std::string> ansible_run_command(dispatch::FrontendCall& call, state::AppState& state,
                                      RunCommandArgs& args) {
    QUORV_CO_CHECK(ansible_on(state));
    ansible::RunContext run;
    run.run_id = crypto::random_uuid_v4();
    {
        // The store's lock for the look and the copy only.
        QUORV_CO_TRY(ProjectFound found, co_await find_cached_project(state, args.request.projectId));
        run.project_id = found.project.id;
        run.project_dir = found.project.path;
        run.vault_password = found.project.vaultPassword;
        if (args.vaultPassword && !args.vaultPassword->empty())
            run.vault_password = std::move(args.vaultPassword);
    }
    run.request = std::move(args.request);
    std::string run_id = run.run_id;

    asio::any_io_executor executor = co_await asio::this_coro::executor;
    if (call.shell) executor = call.shell->task_executor();
    std::shared_ptr<state::AppState> keep = call.shell ? call.shell->app_state() : nullptr;
    if (!keep) keep = std::shared_ptr<state::AppState>(std::shared_ptr<void>(), &state);
    runtime::spawn_detached(executor,
                            run_task(std::move(keep), std::move(run), dispatch::page_events(call.shell)),
                            [](std::exception_ptr) {});
    co_return run_id;
}

}  // namespace quorv::ipc::ansible_cmd
