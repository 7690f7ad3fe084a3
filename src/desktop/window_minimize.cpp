/*
 * Asks GTK to minimise a window and turns what follows into one answer for the caller. A
 * heap-allocated record is shared by three callbacks: the window's state change, its destruction
 * and a timer. Whichever comes first goes through finish_minimize, which detaches the other two,
 * answers and frees the record, so no callback can meet a freed one. All of it relies on running
 * on the event loop, as nothing is locked.
 */
#include "desktop/window_minimize.hpp"

#include <memory>
#include <utility>

#include "logging/log.hpp"

namespace quorv::desktop::gtk {

namespace {

constexpr std::string_view kMinimizeLog = "quorv_lib::desktop";

// One minimise waiting for the window manager; it owns itself until it has answered.
struct PendingMinimize {
    GtkWidget* window = nullptr;
    std::string label;
    dispatch::CallResponder responder;
    std::chrono::milliseconds wait{};
    gulong state_handler = 0;
    gulong destroy_handler = 0;
    guint timeout = 0;
};

// Answers once and lets go of the window's signals and the timer (`from_timer`: the timer is the
// caller and ends itself).
void finish_minimize(PendingMinimize* pending, bool minimized, std::string_view sentence, bool from_timer) {
    // Takes ownership at once, so the record is freed on both the success and the failure path.
    std::unique_ptr<PendingMinimize> owned(pending);
    g_signal_handler_disconnect(pending->window, pending->state_handler);
    g_signal_handler_disconnect(pending->window, pending->destroy_handler);
    // A timer that is running removes itself by its return value; removing it here as well would
    // make GLib look for a source that is already gone.
    if (pending->timeout != 0 && !from_timer) g_source_remove(pending->timeout);
    if (minimized) {
        pending->responder.resolve_json("null");
        return;
    }
    QLOG_WARN(kMinimizeLog, "Window {}: not minimised: {}", pending->label, sentence);
    pending->responder.reject(sentence);
}

gboolean on_minimize_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // The signal also reports other changes, such as focus or maximising; those leave the request
    // waiting.
    if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0)
        finish_minimize(static_cast<PendingMinimize*>(data), true, {}, false);
    return FALSE;
}

void on_minimize_destroy(GtkWidget*, gpointer data) {
    finish_minimize(static_cast<PendingMinimize*>(data), false,
                    "The window was closed before it was minimised.", false);
}

gboolean on_minimize_timeout(gpointer data) {
    auto* pending = static_cast<PendingMinimize*>(data);
    // Whole seconds for the sentence, rounded down: the default wait gives 10, and 1500 ms would
    // give 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pending->wait).count();
    finish_minimize(pending, false,
                    "The desktop did not minimise the window within " + std::to_string(seconds) +
                        " seconds; its window manager may not minimise windows.",
                    true);
    return G_SOURCE_REMOVE;
}

bool is_iconified(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

}  // namespace

void minimize_and_confirm(GtkWindow* window, std::string label, dispatch::CallResponder responder,
                          std::chrono::milliseconds wait) {
    if (is_iconified(window)) {
        responder.resolve_json("null");
        return;
    }
    auto* pending = new PendingMinimize{GTK_WIDGET(window), std::move(label), std::move(responder), wait};
    // The handlers and the timer are in place before the window is asked to iconify, so the state
    // change cannot slip by unseen.
    pending->state_handler =
        g_signal_connect(window, "window-state-event", G_CALLBACK(on_minimize_state), pending);
    pending->destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(on_minimize_destroy), pending);
    pending->timeout = g_timeout_add(static_cast<guint>(wait.count()), on_minimize_timeout, pending);
    gtk_window_iconify(window);
}

}  // namespace quorv::desktop::gtk
