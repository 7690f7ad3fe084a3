#include "app/startup.hpp"

#include <csignal>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/cloud_client.hpp"
#include "app/command_line.hpp"
#include "app/context_thread.hpp"
#include "app/memory_settings.hpp"
#include "app/module_loader.hpp"
#include "app/startup_task.hpp"
#include "app/vault_refresh.hpp"
#include "core/paths.hpp"
#include "core/thread_name.hpp"
#include "desktop/events.hpp"
#include "desktop/gtk_clipboard.hpp"
#include "desktop/gtk_host.hpp"
#include "desktop/lock_notice.hpp"
#include "desktop/page_clipboard.hpp"
#include "desktop/shell_handlers.hpp"
#include "desktop/window_module.hpp"
#include "desktop/window_services.hpp"
#include "hardening/hardening.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events/declared.hpp"
#include "ipc/marketplace/slot.hpp"
#include "ipc/plugin/startup_loading.hpp"
#include "ipc/sftp/transfer_commands.hpp"
#include "lockwatch/lock_watcher.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "mcp/area.hpp"
#include "net/tls.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "shell/manifest.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "state/app_state.hpp"
#include "stream/page_flow.hpp"
#include "toolchain/slot.hpp"
#include "update/install.hpp"
#include "vault/turso_api/client.hpp"

namespace quorv::app {

StartOptions parse_arguments(int argc, char** argv) {
    StartOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string_view a = argv[i];
        options.args.emplace_back(a);
        if (i > 0 && a == "--headless") options.headless = true;
    }
    if (const char* feed = std::getenv("QUORV_UPDATE_FEED"); feed && *feed) options.update_feed = feed;
    if (const char* registry = std::getenv("QUORV_PLUGIN_REGISTRY"); registry && *registry)
        options.marketplace = plugin::MarketplaceOptions{.default_url = registry, .extra_ca_file = {}};
    return options;
}

namespace {

// The shell's emitter while it runs, for senders that may outlive it (a browser page's clipboard,
// held by the remote sessions): a send after the shell has gone fails.
class PageEmitter {
  public:
    void set(dispatch::Emitter* emitter) {
        std::lock_guard lock(mutex_);
        emitter_ = emitter;
    }
    template <class P>
    Status send(const records::Event<P>& event, const P& payload) {
        std::lock_guard lock(mutex_);
        if (!emitter_)
            return make_error(Errc::unavailable, "No browser page is open to take the copied text.");
        return emitter_->send(event, payload);
    }

  private:
    std::mutex mutex_;
    dispatch::Emitter* emitter_ = nullptr;
};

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

// The shell's page connections feed the flow control of terminal streams and stream channels.
shell::PageHooks page_hooks(const std::shared_ptr<stream::PageFlow>& flow) {
    return shell::PageHooks{
        .opened = [flow](std::uint64_t page) { flow->page_opened(page); },
        .acked = [flow](std::uint64_t page, std::string_view event,
                        std::uint64_t bytes) { flow->page_acked(page, event, bytes); },
        .channel_acked = [flow](std::uint64_t page, std::uint32_t channel,
                                std::uint64_t bytes) { flow->page_channel_acked(page, channel, bytes); },
        .gone = [flow](std::uint64_t page) { flow->page_gone(page); },
    };
}

// Questions to the user go out as events; one meant for a single window fails when that
// window is not open.
prompts::Announcer question_announcer(std::shared_ptr<shell::ChannelContext> context) {
    return [context](std::string_view window, std::string_view event, std::string payload) -> Status {
        if (window.empty()) return context->emitter().emit_json(event, std::move(payload));
        if (!context->hub().find(window))
            return make_error("The window " + std::string(window) + " is not open.");
        return context->emitter().emit_json_to(window, event, std::move(payload));
    };
}

}  // namespace

namespace {

std::string working_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// When a window will be shown, its module's libraries (GTK, WebKitGTK: most of a window's start)
// load on a thread of their own while the back end starts; the window host then finds the module
// loaded. A failure is left to the window host, which reports it.
std::jthread preload_window_module(const StartOptions& options) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
    if (options.headless || !display) return {};
    return std::jthread([] {
        set_thread_name("window-preload");
        (void)open_program_module<desktop::WindowModule>(desktop::kWindowModuleFile,
                                                         desktop::kWindowModuleSymbol);
    });
}

// Replaces this process with a new start of the same program and arguments; returns only when
// that fails (logged), and the process then ends as it would have without the restart.
// `program` is the program file's path as it was at start: an installed update has replaced the
// file there, while /proc/self/exe still names the old one this process runs.
void restart_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
    QLOG_INFO("quorv_lib", "Restarting Quorv");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>("quorv"));
    argv.push_back(nullptr);
    ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv.data());
    QLOG_ERROR("quorv_lib", "Quorv could not start again: {}", std::strerror(errno));
}

}  // namespace

int run(const StartOptions& options) {
    const std::filesystem::path program = update::running_program_file();
    // `--help` and `--version` are answered before anything starts or is read.
    if (auto answer = command_line_answer(options.args)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    apply_memory_settings();
    // The process keeps its own name for the system; only our records call this thread "main".
    set_thread_log_name("main");
    // A pipe or socket whose reader has gone (a ProxyCommand that exited, a closed page) is an
    // EPIPE error of the write, never a signal that ends the application. Children get the
    // default disposition back when they start.
    std::signal(SIGPIPE, SIG_IGN);
    const auto data_dir = app_data_dir();
    // Single instance is decided before anything in the data folder is read or written: a later
    // start hands over (or ends) without rotating the running instance's log or touching its files.
    std::shared_ptr<shell::SingleInstance> instance;
    if (options.single_instance) {
        auto acquired = shell::SingleInstance::acquire(shell::single_instance_places(data_dir), options.args,
                                                       working_folder());
        if (!acquired) {
            std::fprintf(stderr, "%s\n", acquired.message().c_str());
            return 1;
        }
        if (std::holds_alternative<shell::SingleInstance::HandedOver>(*acquired)) return 0;
        instance = std::move(std::get<std::unique_ptr<shell::SingleInstance>>(*acquired));
    }
    std::jthread window_preload = preload_window_module(options);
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
    // Before any transfer starts: the temporary files that downloads of a run that crashed left.
    (void)ipc::sftp_cmd::remove_leftover_downloads(data_dir);
    if (options.theme_registry)
        state->themes = std::make_shared<theme::ThemeRegistry>(*options.theme_registry);
    if (options.tofu_releases)
        state->slot<toolchain::ToolchainSlot>().feed =
            std::make_shared<const toolchain::ReleaseFeed>(*options.tofu_releases);
    if (options.recipe_registry) state->slot<recipe::RecipeRegistrySlot>().replace(*options.recipe_registry);
    if (options.marketplace) {
        state->plugin_registry_url =
            std::make_shared<runtime::RwLock<std::string>>(options.marketplace->default_url);
        state->slot<ipc::marketplace_cmd::MarketplaceSlot>().replace(*options.marketplace);
    }
    if (options.ai) state->slot<ai::AiOptions>() = *options.ai;
    install_cloud_client(*state, options.cloud_test_ca);
    if (options.turso_platform)
        state->turso_platform =
            std::make_shared<const vault::turso_api::PlatformClient>(*options.turso_platform);
    std::unique_ptr<lockwatch::LockWatcher> lock_watcher;

    shell::ShellOptions shell_options;
    shell_options.headless = options.headless;
    shell_options.args = options.args;
    shell_options.data_dir = data_dir;
    shell_options.single_instance = options.single_instance;
    shell_options.update_feed = options.update_feed;
    shell_options.instance = instance;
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
    shell_options.pages = page_hooks(state->page_flow);
    // The empty password's key (a quarter of a second of Argon2id on four threads) is derived when the
    // page first asks a question that needs it: a page that shows the lock screen asks once the screen
    // is drawn, so the derivation no longer runs beside the page's start and its first paint.
    shell_options.make_host_handlers = [](shell::WindowHost& host, dispatch::Emitter& emitter) {
        return desktop::make_host_handlers(host, emitter);
    };
    // The window's "restart" ends the event loop; the process then starts itself again below.
    std::atomic<bool> restart_requested{false};
    // The browser page's clipboard sends through the shell's emitter while the shell runs; remote
    // sessions still ending after it get a failure instead.
    auto page_emitter = std::make_shared<PageEmitter>();
    shell_options.configure_plugins = [&restart_requested, state, page_emitter](shell::Shell& shell) {
        // The remote sessions use the window's clipboard; without a window, the browser page's.
        if (shell.host().native().has_windows()) {
            state->local_clipboard = desktop::make_gtk_clipboard(shell.host().native());
        } else {
            page_emitter->set(&shell.emitter());
            state->local_clipboard = desktop::make_page_clipboard([page_emitter](std::string_view text) {
                return page_emitter->send(desktop::events::kPageClipboardText,
                                          desktop::events::ClipboardText{std::string(text)});
            });
        }
        desktop::install_window_services(shell.plugins(), shell.host(),
                                         {.restart = [&restart_requested, &shell] {
                                             restart_requested = true;
                                             shell.quit(0);
                                         }});
    };
    shell_options.after_setup = [&lock_watcher, &runtime, data_dir, state](shell::Shell& shell) {
        // The back end sends only the events its areas declare (ipc/events/declared.hpp); a refused
        // one is a fault of the build, logged where it happens.
        shell.emitter().only_declared([](std::string_view event) {
            const bool declared = ipc::events::is_declared_event(event);
            if (!declared)
                QLOG_ERROR("quorv_lib::dispatch::emitter", "Refused to send the undeclared event `{}`",
                           event);
            return declared;
        });
        state->prompter->set_announcer(question_announcer(shell.server().context()));
        state->events->connect(question_announcer(shell.server().context()));
        state->events->connect_text([context = shell.server().context()](std::string_view window,
                                                                         std::string_view event,
                                                                         std::string_view text) -> Status {
            return context->emitter().emit_text_to(window, event, text);
        });
        lock_watcher = lockwatch::watch_system_lock(
            std::make_shared<desktop::LockNotice>(prompts::process_prompts(), shell.emitter()));
        // The cache refresh of synced vaults runs from here for the life of the process.
        runtime::spawn_detached(runtime.executor(), vault::refresh_vault_cache(vault_refresh_options(state)));
        // Last step of setup; the plug-ins load at the first unlock of the vault.
        StartupTask task{
            .shell_data_dir =
                [data_dir] { return Result<std::filesystem::path>(shell_data_dir_beside(data_dir)); },
            .load_plugins = ipc::plugin_cmd::startup_loading_step(state)};
        runtime::spawn_detached(runtime.executor(), run_startup_task(std::move(task)));
    };

    const int code = shell::run_shell(shell_options, state, runtime);
    page_emitter->set(nullptr);
    state->slot<mcp::McpArea>().shut_down();
    lock_watcher.reset();
    runtime.stop();
    if (restart_requested) restart_process(program, options.args);
    return code;
}

}  // namespace quorv::app
