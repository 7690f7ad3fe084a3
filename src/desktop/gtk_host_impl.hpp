// Internals of the GTK window host shared by its source files (host, menus, tray).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/gtk_host.hpp"

namespace quorv::desktop::gtk {

// Connects `action` to a signal whose handler takes (instance, user data); the action is
// freed with the signal connection.
void connect_action(gpointer instance, const char* signal, std::function<void()> action);

class Tray;

class GtkHost final : public shell::WindowHost {
  public:
    explicit GtkHost(GtkHostOptions options);
    ~GtkHost() override;

    bool has_windows() const override { return true; }
    int run(std::function<void()> on_started) override;
    void quit(int exit_code) override;
    Status run_on_loop(std::function<void()> fn) override;
    void set_handlers(shell::HostHandlers handlers) override;
    Status install_menus_and_tray() override;
    Status open_window(const shell::WindowSpec& spec) override;
    bool window_exists(std::string_view label) const override;
    Status show(std::string_view label) override;
    Status restore(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status hide(std::string_view label) override;
    Result<shell::PhysicalSize> outer_size(std::string_view label) const override;
    Status set_size(std::string_view label, shell::PhysicalSize size) override;
    Result<bool> is_maximized(std::string_view label) const override;
    // Asked from another thread, these return once the window is in the asked state (the window
    // manager carries the change out later), or after kStateWait when it never answers.
    Status set_maximized(std::string_view label, bool on) override;
    Status set_fullscreen(std::string_view label, bool on) override;
    // Asks the session bus and the X server directly, so it may be called from any thread.
    bool tray_host_present() const override;

    // Loop-thread helpers for the menus and the tray.
    const shell::HostHandlers& handlers() const { return handlers_; }
    const std::filesystem::path& data_dir() const { return options_.data_dir; }
    GtkWindow* gtk_window(std::string_view label) const;
    WebKitWebView* web_view(std::string_view label) const;

    // Called by the window signals.
    bool close_requested(const std::string& label);
    void window_destroyed(const std::string& label);
    void window_state_changed(const std::string& label);

    static constexpr std::chrono::milliseconds kStateWait{2000};

  private:
    struct Window {
        GtkHost* host = nullptr;
        std::string label;
        GtkWidget* window = nullptr;
        GtkWidget* box = nullptr;
        GtkWidget* view = nullptr;
        GtkWidget* menu_bar = nullptr;
    };

    bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
    // Runs `op` on the loop: at once there, else posted (a request, carried out in order).
    Status request(std::string_view label, std::function<void(Window&)> op);
    // Runs `fn` on the loop and waits for its result (from another thread).
    template <class T>
    Result<T> call_on_loop(std::function<Result<T>()> fn) const;
    Window* find(std::string_view label) const;
    // Off the loop: until the window's `flag` is `on` (or the window is gone), at most kStateWait.
    void await_state(std::string_view label, GdkWindowState flag, bool on) const;
    Status open_window_here(const shell::WindowSpec& spec);
    Result<shell::PhysicalSize> outer_size_here(std::string_view label) const;
    WebKitWebContext* web_context();
    void add_menu_bar(Window& window);
    void fit_menu_bar(Window& window);

    GtkHostOptions options_;
    std::thread::id loop_thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> quit_requested_{false};
    std::atomic<int> exit_code_{0};
    shell::HostHandlers handlers_;
    bool menus_installed_ = false;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // loop thread only
    mutable std::mutex labels_mutex_;
    std::set<std::string, std::less<>> labels_;  // readable from any thread
    std::unique_ptr<Tray> tray_;
    mutable std::mutex state_mutex_;
    mutable std::condition_variable state_cv_;
    std::uint64_t state_changes_ = 0;  // under state_mutex_: window state events seen
};

// The application menu bar of one window (menus.cpp). Null when GTK could not build it.
GtkWidget* build_menu_bar(GtkHost& host, const std::string& label);

// The program's own icon (the embedded one the tray shows) as a new reference the caller releases,
// or null when it does not decode (gtk_tray.cpp).
GdkPixbuf* program_icon();

// The tray icon with its Show / Quit menu (tray.cpp).
class Tray {
  public:
    static Result<std::unique_ptr<Tray>> create(GtkHost& host, const std::filesystem::path& icon_dir);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

  private:
    Tray() = default;
    GObject* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace quorv::desktop::gtk
