#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "app/context_thread.hpp"
#include "app/startup_task.hpp"
#include "core/paths.hpp"
#include "core/thread_name.hpp"
#include "desktop/gtk_host.hpp"
#include "desktop/shell_handlers.hpp"
#include "hardening/hardening.hpp"
#include "ipc/dispatcher.hpp"
#include "lockwatch/lock_watcher.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "net/tls.hpp"
#include "prompts/prompts.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "shell/manifest.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace quorv::app {

StartOptions parse_arguments(int argc, char** argv) {
    StartOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string_view a = argv[i];
        options.args.emplace_back(a);
        if (i > 0 && a == "--headless") options.headless = true;
    }
    return options;
}

namespace {

// The application context (manifest, windows, permissions, asset table) is built once, on a
// thread of its own with a large stack; a fault there ends the process with status 101.
void build_application_context() {
    auto status = run_on_big_stack("context", [] {
        try {
            (void)shell::app_manifest();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the generated application context faulted during creation: %s\n", e.what());
            std::_Exit(101);
        }
    });
    if (!status) logging::fatal(status.message());
}

}  // namespace

int run(const StartOptions& options) {
    set_thread_name("main");
    const auto data_dir = app_data_dir();
    logging::init_logging(data_dir);
    logging::install_fault_hook();
    net::install_tls_defaults();
    (void)hardening::protect_process_memory();  // logs its own outcome
    QLOG_INFO("quorv_lib", "Starting Quorv application");
    build_application_context();

    runtime::Runtime runtime;
    runtime.set_task_error_handler([](std::exception_ptr e) {
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            QLOG_ERROR("quorv_lib", "A background task failed: {}", ex.what());
        } catch (...) {
            QLOG_ERROR("quorv_lib", "A background task failed");
        }
    });
    auto state = options.services
                     ? state::AppState::create(data_dir, options.services(), identity::IdentityOptions{})
                     : state::AppState::create(data_dir);
    std::unique_ptr<lockwatch::LockWatcher> lock_watcher;

    shell::ShellOptions shell_options;
    shell_options.headless = options.headless;
    shell_options.args = options.args;
    shell_options.data_dir = data_dir;
    shell_options.dispatch = ipc::invoke_dispatch;
    shell_options.make_window_host = [&data_dir]() -> std::unique_ptr<shell::WindowHost> {
        auto host = desktop::make_gtk_host({data_dir});
        if (!host) {
            QLOG_WARN("quorv_lib", "No window can be opened ({}); serving the page without one",
                      host.message());
            return nullptr;
        }
        return std::move(host).value();
    };
    shell_options.make_host_handlers = [](shell::WindowHost& host, dispatch::Emitter& emitter) {
        return desktop::make_host_handlers(host, emitter);
    };
    shell_options.after_setup = [&lock_watcher, &runtime, data_dir](shell::Shell& shell) {
        auto& emitter = shell.emitter();
        lock_watcher = lockwatch::watch_system_lock(
            [&emitter] { lockwatch::on_system_locked(prompts::process_prompts(), emitter); });
        // Last step of setup; the plug-in loading step joins once plug-ins exist.
        StartupTask task{
            .shell_data_dir =
                [data_dir] { return Result<std::filesystem::path>(shell_data_dir_beside(data_dir)); },
            .load_plugins = {}};
        runtime::spawn_detached(runtime.executor(), run_startup_task(std::move(task)));
    };

    const int code = shell::run_shell(shell_options, state, runtime);
    lock_watcher.reset();
    runtime.stop();
    return code;
}

}  // namespace quorv::app
