// The desktop shell. Owns the front-end channel server (HTTP + WebSocket on 127.0.0.1), the window
// host (GTK windows or headless), the event emitter, the stream channels, the shell plug-in
// commands, single instance and the registration of the application state; runs the setup
// steps and the window-event handlers once the host's event loop runs.
//
//   shell::ShellOptions options;  options.headless = true;
//   return shell::run_shell(options, state, runtime);
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/connection.hpp"
#include "shell/plugin_router.hpp"
#include "shell/server.hpp"
#include "shell/window_host.hpp"

namespace quorv::runtime {
class Runtime;
}
namespace quorv::state {
class AppState;
}

namespace quorv::shell {

class Shell;
class SingleInstance;

struct ShellOptions {
    // No window even when a display is there; the page address goes to `address_out`.
    bool headless = false;
    // The command-line arguments, handed to the running instance by a second start.
    std::vector<std::string> args;
    // Default: app_data_dir().
    std::filesystem::path data_dir;
    // Builds the native host (GTK); used when not headless and a display is set.
    std::function<std::unique_ptr<WindowHost>()> make_window_host;
    // Runs on the event loop after the shell's own setup steps (lock watcher, background tasks).
    std::function<void(Shell&)> after_setup;
    // The host's menu, tray and window-event handlers (e.g. desktop::make_host_handlers); none when empty.
    std::function<HostHandlers(WindowHost&, dispatch::Emitter&)> make_host_handlers;
    // Runs before the server accepts calls: a host adds its plug-in command handlers here.
    std::function<void(Shell&)> configure_plugins;
    bool single_instance = true;
    // The release feed the update checks read instead of the built-in one (a mirror; tests point
    // it at a closed local port so that no check leaves the machine).
    std::optional<std::string> update_feed;
    // Single instance already decided by the caller (before logging and state start); used
    // instead of acquiring it here.
    std::shared_ptr<SingleInstance> instance;
    // Where headless mode prints the page address (default std::cout).
    std::ostream* address_out = nullptr;
    SendLimits limits{};
    // Handed in by the application (the command layer's invoke_dispatch); the shell includes no
    // command code.
    DispatchFn dispatch;
    // Page connections, their acknowledgements and their end (flow control of streams).
    PageHooks pages;
};

class Shell {
  public:
    Shell(ShellOptions options, std::unique_ptr<WindowHost> host, boost::asio::any_io_executor executor);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Binds the server on the kept port and installs the standard plug-in commands.
    Status start();
    // Runs the host's event loop: setup, then the main window (or the printed address). Returns
    // the exit code when the loop ends.
    int run();
    void quit(int exit_code);
    void stop();

    // Registers the application state for command handlers.
    void manage_state(std::shared_ptr<state::AppState> state);

    WindowHost& host() { return *host_; }
    Server& server() { return server_; }
    dispatch::Emitter& emitter() { return server_.emitter(); }
    PluginRouter& plugins() { return server_.plugins(); }
    std::string page_address() const { return server_.page_address(); }
    // The address of `path_and_query` ("/?editor=true") for a new window's first load, token included.
    std::string page_url(std::string_view path_and_query) const;
    // The release feed's address: the start option's, else the built-in one.
    std::string update_feed() const;
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // Shows, restores and focuses window "main" (each failure ignored); nothing when it is absent.
    void show_main_window();
    // A later start of the program handed over its arguments: bring the main window back.
    void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

  private:
    Status setup();

    ShellOptions options_;
    std::unique_ptr<WindowHost> host_;
    Server server_;
    std::filesystem::path data_dir_;
    std::shared_ptr<state::AppState> pending_state_;
    std::shared_ptr<AppHandle> app_handle_;
};

// True when no display is available or --headless was asked for.
bool want_headless(const ShellOptions& options);

// The whole shell run of the process: single instance (a second start hands over its arguments
// and returns 0), host, server, setup, event loop. Returns the process exit code.
int run_shell(const ShellOptions& options, std::shared_ptr<state::AppState> state, runtime::Runtime& runtime);

}  // namespace quorv::shell
