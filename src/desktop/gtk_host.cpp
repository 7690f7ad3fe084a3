/*
 * Implements the window host on GTK and WebKit. GTK is used only on the loop thread, so a call
 * from elsewhere is either queued (request, run_on_loop) or queued and waited for (call_on_loop).
 * The window table `windows_` belongs to the loop, while `labels_` repeats its names under a mutex
 * for other threads. A window goes from open_window_here, through signals that carry its label
 * back to the host, to window_destroyed, which may end the loop. State changes are counted so that
 * other threads can wait for the window manager.
 */
#include "desktop/gtk_drag.hpp"
#include "desktop/gtk_host_impl.hpp"
#include "desktop/hidden_timers.hpp"
#include "desktop/software_gl.hpp"
#include "desktop/window_labels.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>
#include <utility>
#include <variant>

#include "logging/log.hpp"

namespace quorv::desktop {

namespace gtk {

namespace {

constexpr std::string_view kTarget = "quorv_lib::desktop";

using Action = std::function<void()>;

// Fits signals whose handlers take just the instance and the user data.
void run_action(gpointer, gpointer data) {
    (*static_cast<Action*>(data))();
}
// GObject calls this when the closure goes, on disconnection or with the instance, so an action
// lives as long as its connection.
void free_action(gpointer data, GClosure*) {
    std::unique_ptr<Action> owned(static_cast<Action*>(data));
}

gboolean run_posted(gpointer data) {
    // Takes ownership before the call, so the action is freed after its single run;
    // G_SOURCE_REMOVE keeps it from being run again.
    std::unique_ptr<Action> action(static_cast<Action*>(data));
    (*action)();
    return G_SOURCE_REMOVE;
}

// Queues `fn` on the default main context; safe from any thread, carried out in order.
void post(Action fn) {
    // One shared priority keeps the posts in order. It is that of ordinary events and not the
    // lower idle one, so redrawing does not hold them back.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, std::make_unique<Action>(std::move(fn)).release(),
                    nullptr);
}

Error no_window(std::string_view label) {
    return make_error("There is no window \"" + std::string(label) + "\".");
}

// User data of a window's signals. It names the window by label and not by pointer, so a handler
// for a window already gone finds nothing instead of a stale address. Each connection has its own
// copy, freed by free_ref.
struct WindowRef {
    GtkHost* host;
    std::string label;
};

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ref = static_cast<WindowRef*>(data);
    // TRUE stops GTK from destroying the window; FALSE lets it go on, which leads to on_destroy.
    return ref->host->close_requested(ref->label) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* ref = static_cast<WindowRef*>(data);
    ref->host->window_destroyed(ref->label);
}

gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer data) {
    auto* ref = static_cast<WindowRef*>(data);
    ref->host->window_state_changed(ref->label);
    return FALSE;
}

void free_ref(gpointer data, GClosure*) {
    std::unique_ptr<WindowRef> owned(static_cast<WindowRef*>(data));
}

// Test-only: with QUORV_TEST_PAGE_SCRIPT naming a file, its script runs in every page of window
// "main" and of the editor windows once the document is parsed, and those pages' console messages
// go to the program's standard output (lines with " CONSOLE "), so a failed test shows them beside
// the log. End-to-end tests drive the real windows with it.
void add_test_page_script(WebKitWebView* view, const std::string& label) {
    const char* path = std::getenv("QUORV_TEST_PAGE_SCRIPT");
    // Matches by prefix, so a label such as "editor-2" counts as an editor window.
    if (path == nullptr || *path == '\0' || (label != "main" && !label.starts_with("editor"))) return;
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    gchar* source = nullptr;
    if (!g_file_get_contents(path, &source, nullptr, nullptr)) {
        // The window opens all the same, only without the script.
        QLOG_WARN(kTarget, "The test page script {} cannot be read", path);
        return;
    }
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    g_free(source);
}

// Whether GL can only be a software rasteriser, told to the page before its scripts run (see
// software_gl.hpp). The view keeps compositing with GL: without it the desktop view paints at well
// under half its rate.
void add_host_facts_script(WebKitWebView* view) {
    const char* env = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // An unset variable is passed as an empty string, as a string view cannot be made from null.
    const bool software = gl_is_software("/dev/dri", env ? env : "");
    const std::string source = host_facts_script(software);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

// The page tells its appearance ("dark" or "light") through the "quorvAppearance" message
// handler; what GTK draws itself (the menu bar, dialogs) follows it with GTK's dark preference.
void on_appearance_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // The value is borrowed from `result` and not released here; the string made from it below is
    // ours to free.
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string_view appearance = text != nullptr ? text : "";
    // Any other text leaves GTK's setting as it is.
    if (appearance == "dark" || appearance == "light") {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     appearance == "dark" ? TRUE : FALSE, nullptr);
    }
    g_free(text);
}

void listen_for_appearance(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // Connected before the handler is registered, so that no message can arrive with nobody
    // listening.
    g_signal_connect(manager, "script-message-received::quorvAppearance", G_CALLBACK(on_appearance_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "quorvAppearance");
}

// Converts physical pixels to GTK's logical ones, rounding down: 2560 at scale 2 gives 1280. The
// result is at least 1, because 1 at scale 2 would give 0, which is no usable window size.
gint to_logical(std::uint32_t physical, int scale) {
    std::uint32_t v = physical / static_cast<std::uint32_t>(std::max(scale, 1));
    return static_cast<gint>(std::clamp<std::uint32_t>(v, 1, INT_MAX));
}

}  // namespace

// Connects a C++ callable to a signal. The heap copy belongs to the connection and is released by
// free_action.
void connect_action(gpointer instance, const char* signal, std::function<void()> action) {
    g_signal_connect_data(instance, signal, G_CALLBACK(run_action),
                          std::make_unique<Action>(std::move(action)).release(), free_action,
                          GConnectFlags(0));
}

// The constructing thread is taken as the loop thread, so run() has to be called on the same one.
GtkHost::GtkHost(GtkHostOptions options)
    : options_(std::move(options)), loop_thread_(std::this_thread::get_id()) {}

// The table is emptied and on_destroy disconnected before the widgets are destroyed; otherwise
// each one would call window_destroyed, which edits the table and may ask to quit. The web context
// goes last, after the views that use it.
GtkHost::~GtkHost() {
    tray_.reset();
    auto windows = std::move(windows_);
    for (auto& [label, w] : windows) {
        g_signal_handlers_disconnect_matched(w->window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(on_destroy), nullptr);
        gtk_widget_destroy(w->window);
    }
    if (context_) g_object_unref(context_);
}

int GtkHost::run(std::function<void()> on_started) {
    running_ = true;
    // Posted so that on_started runs inside the loop, where windows can be opened directly.
    post([this, on_started = std::move(on_started)] {
        if (on_started) on_started();
        // A quit asked for before or during on_started ends the loop once on_started has returned.
        if (quit_requested_) gtk_main_quit();
    });
    gtk_main();
    running_ = false;
    ended_ = true;
    return exit_code_;
}

void GtkHost::quit(int exit_code) {
    // Stored first, since run() returns it when the loop stops; with several calls the last code
    // wins.
    exit_code_ = exit_code;
    quit_requested_ = true;
    // gtk_main_quit needs a running loop and belongs on its thread. From elsewhere, or before the
    // start, the request is queued; after the end there is nothing left to stop.
    if (on_loop_thread() && running_) {
        gtk_main_quit();
    } else if (!ended_) {
        post([this] {
            if (running_) gtk_main_quit();
        });
    }
}

// On the loop thread of a running loop `fn` has finished when this returns. In other cases it is
// only queued, before the start until run() begins, and success means no more than that it was
// accepted.
Status GtkHost::run_on_loop(std::function<void()> fn) {
    if (ended_) return make_error("The window event loop has ended.");
    if (on_loop_thread() && running_) {
        fn();
    } else {
        post(std::move(fn));
    }
    return ok_status();
}

void GtkHost::set_handlers(shell::HostHandlers handlers) {
    handlers_ = std::move(handlers);
}

// Runs `fn` on the loop and blocks for its result. On the loop thread this would wait for itself,
// so callers check on_loop_thread() first and do the work directly there.
template <class T>
Result<T> GtkHost::call_on_loop(std::function<Result<T>()> fn) const {
    if (!running_ || ended_) return make_error("The window event loop is not running.");
    // Shared because the posted std::function must be copyable and a promise is not.
    auto done = std::make_shared<std::promise<Result<T>>>();
    auto result = done->get_future();
    post([fn = std::move(fn), done] { done->set_value(fn()); });
    return result.get();
}

// The common path of the window commands. Off the loop it returns before `op` has run, so success
// only says that the window existed when it was asked for.
Status GtkHost::request(std::string_view label, std::function<void(Window&)> op) {
    if (ended_) return make_error("The window event loop has ended.");
    if (!window_exists(label)) return no_window(label);
    auto run = [this, label = std::string(label), op = std::move(op)] {
        // Looked up again because the window may have closed while the work was queued; the
        // operation is then dropped silently.
        if (Window* w = find(label)) op(*w);
    };
    if (on_loop_thread()) {
        run();
    } else {
        post(std::move(run));
    }
    return ok_status();
}

// Reads the table without a lock, so it is for the loop thread. The pointer holds until the window
// is destroyed.
GtkHost::Window* GtkHost::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkHost::gtk_window(std::string_view label) const {
    Window* w = find(label);
    return w ? GTK_WINDOW(w->window) : nullptr;
}

WebKitWebView* GtkHost::web_view(std::string_view label) const {
    Window* w = find(label);
    return w ? WEBKIT_WEB_VIEW(w->view) : nullptr;
}

// Works from any thread, as it reads the locked set of names and not the window table.
bool GtkHost::window_exists(std::string_view label) const {
    std::lock_guard lock(labels_mutex_);
    return labels_.find(label) != labels_.end();
}

// Made with the first window and shared by later ones, so that they have one store of page data
// and one cache.
WebKitWebContext* GtkHost::web_context() {
    if (context_) return context_;
    auto base = options_.data_dir / "webview";
    std::string data_dir = (base / "data").string();
    std::string cache_dir = (base / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The page is the application's own, served from this process. The document browser's small
    // memory cache lets a module the page preloads be used by its import instead of being
    // fetched a second time (the document viewer keeps no memory cache).
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    return context_;
}

// Reached both when the menus are installed and when a window opens after that; a window that has
// its bar keeps it.
void GtkHost::add_menu_bar(Window& window) {
    if (window.menu_bar) return;
    window.menu_bar = build_menu_bar(*this, window.label);
    if (!window.menu_bar) return;
    gtk_box_pack_start(GTK_BOX(window.box), window.menu_bar, FALSE, FALSE, 0);
    // Moves the bar to the top of the box, above the web view that is already in it.
    gtk_box_reorder_child(GTK_BOX(window.box), window.menu_bar, 0);
    gtk_widget_show_all(window.menu_bar);
    // Comes after show_all, which would make the bar visible even in a full-screen window.
    fit_menu_bar(window);
}

// A full-screen window is the page alone: its menu bar goes while it is full screen.
void GtkHost::fit_menu_bar(Window& window) {
    if (!window.menu_bar) return;
    GdkWindow* gdk = gtk_widget_get_window(window.window);
    // A window not yet realized has no GDK window and counts as not full screen.
    const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    gtk_widget_set_visible(window.menu_bar, full ? FALSE : TRUE);
}

Status GtkHost::open_window(const shell::WindowSpec& spec) {
    if (on_loop_thread()) return open_window_here(spec);
    // std::monostate stands for "no value", as call_on_loop carries a Result. The spec is copied
    // into the closure.
    auto opened = call_on_loop<std::monostate>([this, spec]() -> Result<std::monostate> {
        auto here = open_window_here(spec);
        if (!here) return std::move(here).error();
        return std::monostate{};
    });
    if (!opened) return std::move(opened).error();
    return ok_status();
}

// Builds the window completely before entering it in the tables. Runs on the loop thread.
Status GtkHost::open_window_here(const shell::WindowSpec& spec) {
    if (windows_.contains(spec.label)) return make_error("A window \"" + spec.label + "\" already exists.");
    auto w = std::make_unique<Window>();
    w->host = this;
    w->label = spec.label;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
    int scale = std::max(gtk_widget_get_scale_factor(w->window), 1);
    gtk_window_set_default_size(GTK_WINDOW(w->window), to_logical(spec.size.width, scale),
                                to_logical(spec.size.height, scale));
    // With both values 0 no minimum is set.
    if (spec.min_size.width > 0 || spec.min_size.height > 0) {
        GdkGeometry hints{};
        hints.min_width = static_cast<gint>(std::min<std::uint32_t>(spec.min_size.width, INT_MAX));
        hints.min_height = static_cast<gint>(std::min<std::uint32_t>(spec.min_size.height, INT_MAX));
        gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(w->window), spec.decorations ? TRUE : FALSE);
    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    w->view = webkit_web_view_new_with_context(web_context());
    // GDK takes colour parts from 0 to 1, so 51 of 255 becomes 0.2.
    const GdkRGBA background{spec.background_rgba[0] / 255.0, spec.background_rgba[1] / 255.0,
                             spec.background_rgba[2] / 255.0, spec.background_rgba[3] / 255.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(w->view), &background);
    if (!keep_timers_when_hidden(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(w->view))))
        QLOG_WARN(kTarget, "This WebKit slows a hidden window's timers; terminals pause while it is hidden");
    // The scripts, the appearance handler and the drop watch are in place before the address is
    // loaded below, so the first page already has them.
    add_host_facts_script(WEBKIT_WEB_VIEW(w->view));
    listen_for_appearance(WEBKIT_WEB_VIEW(w->view));
    add_test_page_script(WEBKIT_WEB_VIEW(w->view), spec.label);
    watch_file_drops(*this, spec.label, w->view);
    gtk_box_pack_end(GTK_BOX(w->box), w->view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), w->box);

    g_signal_connect_data(w->window, "delete-event", G_CALLBACK(on_delete_event),
                          std::make_unique<WindowRef>(WindowRef{this, spec.label}).release(), free_ref,
                          GConnectFlags(0));
    g_signal_connect_data(w->window, "destroy", G_CALLBACK(on_destroy),
                          std::make_unique<WindowRef>(WindowRef{this, spec.label}).release(), free_ref,
                          GConnectFlags(0));
    // Connected after the default handling, so the menu bar is fitted once GTK has dealt with the
    // new state itself.
    g_signal_connect_data(w->window, "window-state-event", G_CALLBACK(on_window_state_event),
                          std::make_unique<WindowRef>(WindowRef{this, spec.label}).release(), free_ref,
                          G_CONNECT_AFTER);
    // Before install_menus_and_tray has run, the window goes without a bar and gets it there.
    if (menus_installed_) add_menu_bar(*w);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(w->view), spec.url.c_str());
    // Shows the contents but not the window, so a window opened hidden needs only show() later.
    gtk_widget_show_all(w->box);
    if (spec.visible) gtk_widget_show(w->window);
    {
        // Another thread can see the label before the table has the entry. The work it then posts
        // runs on this loop, after this method has returned, and finds the window.
        std::lock_guard lock(labels_mutex_);
        labels_.insert(spec.label);
    }
    windows_.emplace(spec.label, std::move(w));
    return ok_status();
}

Status GtkHost::show(std::string_view label) {
    return request(label, [](Window& w) { gtk_widget_show(w.window); });
}

Status GtkHost::restore(std::string_view label) {
    return request(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

Status GtkHost::focus(std::string_view label) {
    // Focusing a window also puts the keyboard focus into its web content.
    return request(label, [](Window& w) {
        gtk_window_present(GTK_WINDOW(w.window));
        gtk_widget_grab_focus(w.view);
    });
}

Status GtkHost::hide(std::string_view label) {
    return request(label, [](Window& w) { gtk_widget_hide(w.window); });
}

Result<shell::PhysicalSize> GtkHost::outer_size(std::string_view label) const {
    if (on_loop_thread()) return outer_size_here(label);
    return call_on_loop<shell::PhysicalSize>(
        [this, label = std::string(label)] { return outer_size_here(label); });
}

// The reverse of to_logical: 1280 logical pixels at scale 2 are reported as 2560.
Result<shell::PhysicalSize> GtkHost::outer_size_here(std::string_view label) const {
    Window* w = find(label);
    if (!w) return no_window(label);
    gint width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    auto scale = static_cast<std::uint32_t>(std::max(gtk_widget_get_scale_factor(w->window), 1));
    return shell::PhysicalSize{static_cast<std::uint32_t>(width) * scale,
                               static_cast<std::uint32_t>(height) * scale};
}

Status GtkHost::set_size(std::string_view label, shell::PhysicalSize size) {
    return request(label, [size](Window& w) {
        // Read when the request runs, since the scale depends on the monitor the window is on by
        // then.
        int scale = std::max(gtk_widget_get_scale_factor(w.window), 1);
        gtk_window_resize(GTK_WINDOW(w.window), to_logical(size.width, scale),
                          to_logical(size.height, scale));
    });
}

Result<bool> GtkHost::is_maximized(std::string_view label) const {
    // One closure for both cases, run directly on the loop or sent to it. It owns its label
    // because the caller's view may not last.
    auto ask = [this, label = std::string(label)]() -> Result<bool> {
        Window* w = find(label);
        if (!w) return no_window(label);
        return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
    };
    if (on_loop_thread()) return ask();
    return call_on_loop<bool>(std::move(ask));
}

Status GtkHost::set_maximized(std::string_view label, bool on) {
    QUORV_CHECK(request(label, [on](Window& w) {
        if (on) {
            gtk_window_maximize(GTK_WINDOW(w.window));
        } else {
            gtk_window_unmaximize(GTK_WINDOW(w.window));
        }
    }));
    // GTK only asks the window manager, which answers later. The wait lets a caller on another
    // thread see the new state afterwards, but a state that never comes is not reported as an
    // error.
    await_state(label, GDK_WINDOW_STATE_MAXIMIZED, on);
    return ok_status();
}

Status GtkHost::set_fullscreen(std::string_view label, bool on) {
    QUORV_CHECK(request(label, [on](Window& w) {
        if (on) {
            gtk_window_fullscreen(GTK_WINDOW(w.window));
        } else {
            gtk_window_unfullscreen(GTK_WINDOW(w.window));
        }
    }));
    await_state(label, GDK_WINDOW_STATE_FULLSCREEN, on);
    return ok_status();
}

void GtkHost::window_state_changed(const std::string& label) {
    if (Window* w = find(label)) fit_menu_bar(*w);
    {
        std::lock_guard lock(state_mutex_);
        // Counted under the mutex, so that await_state can tell a change it has not looked at from
        // one it has.
        ++state_changes_;
    }
    state_cv_.notify_all();
}

// The request was posted before the first look, so the look sees the window after it. A state that
// already holds ends the wait at once (a request for the state the window is in changes nothing).
void GtkHost::await_state(std::string_view label, GdkWindowState flag, bool on) const {
    // Waiting here would hold up the very events that bring the change.
    if (on_loop_thread()) return;
    const auto deadline = std::chrono::steady_clock::now() + kStateWait;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(state_mutex_);
            // Read before the look at the window. If the count is 4 here and a change right after
            // the look makes it 5, the wait below ends at once and the window is looked at again;
            // read after the look, that change would be missed.
            seen = state_changes_;
        }
        auto holds = call_on_loop<bool>([this, label = std::string(label), flag, on]() -> Result<bool> {
            Window* w = find(label);
            GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
            // A window that is closed or not realized has no state to wait for.
            if (gdk == nullptr) return true;
            return ((gdk_window_get_state(gdk) & flag) != 0) == on;
        });
        if (!holds || *holds) return;
        std::unique_lock lock(state_mutex_);
        // The deadline is set once for all rounds, so unrelated state changes do not extend the
        // wait.
        if (!state_cv_.wait_until(lock, deadline, [&] { return state_changes_ != seen; })) return;
    }
}

Status GtkHost::install_menus_and_tray() {
    if (!on_loop_thread()) return make_error("Menus and the tray are built on the window event loop.");
    // Set before the loop over the open windows; windows opened from now on add their own bar in
    // open_window_here.
    menus_installed_ = true;
    for (auto& [label, w] : windows_) add_menu_bar(*w);
    auto tray = Tray::create(*this, options_.data_dir / "icons");
    // Without a tray the error is returned, but the menu bars stay.
    if (!tray) return std::move(tray).error();
    tray_ = std::move(tray).value();
    return ok_status();
}

bool GtkHost::close_requested(const std::string& label) {
    // Logged: a close that seems to go nowhere (no question about unsaved edits) is told apart
    // from one that never came from the window manager.
    QLOG_INFO(kTarget, "Window {}: close requested", label);
    // True keeps the window open and leaves its closing to the handler. With no handler set the
    // window simply closes.
    return handlers_.on_close_requested && handlers_.on_close_requested(label);
}

void GtkHost::window_destroyed(const std::string& label) {
    {
        // The name goes first, so that requests from other threads are refused from here on.
        std::lock_guard lock(labels_mutex_);
        labels_.erase(label);
    }
    // Frees the Window record. `label` belongs to the signal's WindowRef and not to that record,
    // so it can still be compared below.
    windows_.erase(label);
    // The main window gone ends the application, whatever other windows (a hidden editor) are
    // left: none of them can bring it back. So does the last window gone.
    if (running_ && (windows_.empty() || label == kMainWindow)) {
        QLOG_INFO(kTarget, "The {} window was closed", windows_.empty() ? "last" : "main");
        quit(0);
    }
}

}  // namespace gtk

// Returns early when neither variable names a display, without starting GTK; a name alone is not
// enough, as the connection must also open.
bool gtk_display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((x == nullptr || *x == '\0') && (wl == nullptr || *wl == '\0')) return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

Result<std::unique_ptr<shell::WindowHost>> make_gtk_host(GtkHostOptions options) {
    // GTK must be initialised before the host makes a widget; repeating it after
    // gtk_display_available does no harm.
    if (gtk_init_check(nullptr, nullptr) == FALSE) return make_error("Cannot open the display.");
    return std::unique_ptr<shell::WindowHost>(std::make_unique<gtk::GtkHost>(std::move(options)));
}

}  // namespace quorv::desktop
