/*
 * Ties the window host, the local server and the application's hooks into one running program.
 * run_shell() picks a host, settles which process is the single instance, starts the server and
 * then blocks in Shell::run() until the host's loop ends. The setup steps run inside that loop's
 * start callback, after the server already listens, and the main window is opened only once they
 * succeed. On the way out the second-instance handler is cut off from the shell before the server
 * stops.
 */
#include "shell/shell.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "core/paths.hpp"
#include "dragout/staging.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/bound_window_host.hpp"
#include "shell/manifest.hpp"
#include "shell/setup.hpp"
#include "shell/shell_plugins.hpp"
#include "shell/shutdown_deadline.hpp"
#include "shell/single_instance.hpp"
#include "shell/updater_plugin.hpp"
#include "update/update_check.hpp"

namespace quorv::shell {

namespace {

constexpr std::string_view kShellLog = "quorv_lib";
constexpr std::string_view kPortFile = "shell-port";

// The token is left absent, so each server draws a fresh one; the guest limits and the message
// size keep their defaults.
ServerOptions server_options(const ShellOptions& options, bool headless) {
    ServerOptions out;
    out.limits = options.limits;
    out.dispatch = options.dispatch;
    out.pages = options.pages;
    out.headless = headless;
    return out;
}

// Falls back to a bare name when the link cannot be read, so a start does not fail over it.
std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("quorv") : path;
}

std::string current_dir() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

}  // namespace

namespace {

// The application handle that command handlers reach through their call's context.
class ShellAppHandle final : public AppHandle {
  public:
    // Keeps a plain reference, so the handle must not be used once the shell is gone; ~Shell takes
    // it off the server's context before anything else.
    explicit ShellAppHandle(Shell& shell) : shell_(shell) {}
    WindowHost& windows() override { return shell_.host(); }
    void quit(int exit_code) override { shell_.quit(exit_code); }
    std::string page_url(std::string_view path_and_query) const override {
        return shell_.page_url(path_and_query);
    }
    update::UpdateCheckOptions update_check_options() const override {
        update::UpdateCheckOptions options;
        options.feed_url = shell_.update_feed();
        options.current_version = std::string(app_manifest().version);
        return options;
    }

  private:
    Shell& shell_;
};

}  // namespace

// server_ reads options_ and host_ while it is built, so both must be declared before it. The host
// is wrapped only afterwards because the window keys come from the server.
Shell::Shell(ShellOptions options, std::unique_ptr<WindowHost> host, boost::asio::any_io_executor executor)
    : options_(std::move(options)),
      host_(std::move(host)),
      server_(std::move(executor), AssetTable(embedded_assets()),
              server_options(options_, !host_->has_windows())),
      data_dir_(options_.data_dir.empty() ? app_data_dir() : options_.data_dir),
      app_handle_(std::make_shared<ShellAppHandle>(*this)) {
    host_ = bind_window_labels(std::move(host_),
                               [this](std::string_view label) { return server_.window_key(label); });
    server_.context()->set_app_handle(app_handle_);
}

Shell::~Shell() {
    server_.context()->set_app_handle(nullptr);
    stop();
}

Status Shell::start() {
    // Plug-ins go in before listen(), which starts accepting, so the first page call already finds
    // them.
    install_standard_plugins(server_.plugins(), StandardPluginHooks{.exit = [this](int code) { quit(code); },
                                                                    .executable = executable_path()});
    if (host_->has_windows()) {
        update::UpdaterOptions updater;
        updater.current_version = std::string(app_manifest().version);
        update::UpdaterSettings settings = updater_settings();
        // A feed given in the options replaces the whole endpoint list, not just its first entry.
        if (options_.update_feed) settings.endpoints = {*options_.update_feed};
        install_updater_plugin(server_.plugins(), std::move(settings), std::move(updater));
    }
    if (options_.configure_plugins) options_.configure_plugins(*this);
    (void)make_private_dir(data_dir_);
    return server_.listen(data_dir_ / kPortFile);
}

// Returns the host loop's exit code. A failed setup or main window ends the loop through quit(1);
// without windows the page address, token included, is printed so that a browser can open it.
int Shell::run() {
    return host_->run([this] {
        if (auto done = setup(); !done) {
            QLOG_ERROR(kShellLog, "Setup failed: {}", done.message());
            std::cerr << "error while running Quorv: " << done.message() << std::endl;
            quit(1);
            return;
        }
        if (host_->has_windows()) {
            const ManifestWindow& main = app_manifest().windows[0];
            WindowSpec spec{
                .label = std::string(main.label),
                .url = server_.page_address(),
                .title = std::string(main.title),
                .size = {static_cast<std::uint32_t>(main.width), static_cast<std::uint32_t>(main.height)},
                .visible = true,
                .min_size = {static_cast<std::uint32_t>(main.min_width),
                             static_cast<std::uint32_t>(main.min_height)},
                .decorations = main.decorations,
                .background_rgba = main.background_rgba,
            };
            if (auto opened = host_->open_window(spec); !opened) {
                QLOG_ERROR(kShellLog, "The main window could not be opened: {}", opened.message());
                quit(1);
            }
        } else {
            std::ostream& out = options_.address_out != nullptr ? *options_.address_out : std::cout;
            out << server_.page_address() << std::endl;
        }
    });
}

Status Shell::setup() {
    // 1. Drag staging folder; 2. data directory; 3. application state.
    remove_drag_staging_folder(dragout::user_temp_folder());
    prepare_data_dir(data_dir_);
    // Handed over before the host handlers are made and after_setup is called, so both find the
    // state in place.
    if (pending_state_) server_.context()->set_app_state(pending_state_);
    // 4, 5. Menus and tray, with the window-event handlers.
    if (options_.make_host_handlers) host_->set_handlers(options_.make_host_handlers(*host_, emitter()));
    if (host_->has_windows()) {
        QUORV_CHECK(host_->install_menus_and_tray());
    }
    // 6. Tools folder first on PATH.
    put_tools_first_on_path(data_dir_);
    // 7-9. Lock watcher and background tasks belong to the application.
    if (options_.after_setup) options_.after_setup(*this);
    return {};
}

std::string Shell::update_feed() const {
    // The argument of value_or is evaluated even when a feed is set, so the manifest must list at
    // least one endpoint.
    return options_.update_feed.value_or(std::string(app_manifest().updater.endpoints[0]));
}

std::string Shell::page_url(std::string_view path_and_query) const {
    // An empty target gives "/?token=..."; "a?b=1" gains its slash and becomes "/a?b=1&token=...",
    // since a query is already there.
    std::string target(path_and_query.empty() ? std::string_view("/") : path_and_query);
    if (target.front() != '/') target.insert(0, "/");
    const auto& policy = server_.policy();
    target += target.find('?') == std::string::npos ? "?" : "&";
    return "http://127.0.0.1:" + std::to_string(policy.port()) + target + "token=" + policy.token().hex();
}

void Shell::quit(int exit_code) {
    host_->quit(exit_code);
}

void Shell::stop() {
    server_.stop();
}

void Shell::manage_state(std::shared_ptr<state::AppState> state) {
    // Only stored here: setup() passes it to the server's context, so this must be called before
    // run().
    pending_state_ = std::move(state);
}

void Shell::show_main_window() {
    // run() opens the window under the manifest's label, so that label has to be "main" for it to
    // be found here.
    if (!host_->window_exists("main")) return;
    (void)host_->show("main");
    (void)host_->restore("main");
    (void)host_->focus("main");
}

void Shell::on_second_instance(const std::vector<std::string>&, const std::string&) {
    show_main_window();
}

bool want_headless(const ShellOptions& options) {
    if (options.headless || !options.make_window_host) return true;
    // An empty variable counts as unset: DISPLAY="" with WAYLAND_DISPLAY="wayland-0" still gives
    // windows, while both empty or missing means headless.
    return !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY");
}

int run_shell(const ShellOptions& given, std::shared_ptr<state::AppState> state, runtime::Runtime& runtime) {
    // Copied so that the default data folder is filled in once; the shell and the single-instance
    // places then agree on it.
    ShellOptions options = given;
    if (options.data_dir.empty()) options.data_dir = app_data_dir();
    raise_open_file_limit();
    const bool headless = want_headless(options);

    std::unique_ptr<WindowHost> host = headless ? make_headless_host() : options.make_window_host();
    // A factory that returns null leaves the program running headless instead of failing.
    if (!host) host = make_headless_host();
    Shell shell(options, std::move(host), runtime.executor());

    // An instance supplied by the caller is used as it is. Otherwise one is acquired before the
    // server starts, so a launch that hands over to a running process exits with 0 without binding
    // a port or rewriting the saved one.
    std::shared_ptr<SingleInstance> instance = options.instance;
    if (!instance && options.single_instance) {
        auto acquired =
            SingleInstance::acquire(single_instance_places(options.data_dir), options.args, current_dir());
        if (!acquired) {
            QLOG_ERROR(kShellLog, "{}", acquired.message());
            std::cerr << acquired.message() << std::endl;
            return 1;
        }
        if (std::holds_alternative<SingleInstance::HandedOver>(*acquired)) return 0;
        instance = std::move(std::get<std::unique_ptr<SingleInstance>>(*acquired));
    }
    // An instance with a problem is only logged; the start goes on.
    if (instance && !instance->problem().empty())
        QLOG_WARN(kShellLog, "Single instance unavailable: {}", instance->problem());

    shell.manage_state(std::move(state));
    if (auto started = shell.start(); !started) {
        QLOG_ERROR(kShellLog, "{}", started.message());
        std::cerr << started.message() << std::endl;
        return 1;
    }
    // A later start may knock while this one ends: the handler reaches the shell only while it lives.
    struct Target {
        std::mutex mutex;
        Shell* shell = nullptr;
    };
    auto target = std::make_shared<Target>();
    target->shell = &shell;
    if (instance) {
        instance->serve(runtime.executor(), [target](std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(target->mutex);
            if (target->shell == nullptr) return;
            Shell* shell = target->shell;
            (void)shell->host().run_on_loop([shell, args = std::move(args), cwd = std::move(cwd)] {
                shell->on_second_instance(args, cwd);
            });
        });
    }
    const int code = shell.run();
    // The loop has ended (quit, or SIGTERM/SIGINT in headless mode): closing what is open and
    // joining the runtime's threads may not hold the exit for long, whatever still runs.
    arm_shutdown_deadline(code);
    {
        // Waits for a handler that holds the lock; later ones find null and return.
        std::lock_guard lock(target->mutex);
        target->shell = nullptr;
    }
    if (instance) instance->stop();
    instance.reset();
    // ~Shell stops the server again, so a second stop has to stay harmless.
    shell.stop();
    return code;
}

}  // namespace quorv::shell
