/*
 * Carries files across the window's edge in both directions, with its state touched on the event
 * loop. Going out, start_file_drag posts begin_drag, which starts GTK's drag; the signal handlers
 * then supply the addresses, note a failure and finally report through `done`. Coming in,
 * watch_file_drops ties a DropWatch to a web view, and its handlers turn GTK's motion, leave, drop
 * and data signals into "enter", "over", "leave" and "drop". The paths arrive separately from the
 * pointer signals, so the watch remembers which of them has come.
 */
#include "desktop/gtk_drag.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "desktop/file_drag.hpp"

namespace quorv::desktop {

namespace gtk {

namespace {

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        // Atoms are interned, one per name, so comparing them is enough to compare the names.
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

// ---- files dragged out --------------------------------------------------------------------

struct OutgoingDrag {
    GtkWidget* widget = nullptr;  // referenced while the drag runs
    // Null until GTK has started the drag; the handlers compare against it to leave other drags of
    // the same window alone.
    GdkDragContext* context = nullptr;
    std::vector<std::string> uris;
    FileDragDone done;
    // Set by on_drag_failed and read by on_drag_end, which GTK emits last; a drag that ends
    // without it counts as dropped.
    bool failed = false;
    // Kept so that the three handlers can be taken off the window again; the window outlives the
    // drag.
    std::vector<gulong> handlers;
};

void on_drag_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint,
                      gpointer user) {
    auto* drag = static_cast<OutgoingDrag*>(user);
    if (context != drag->context) return;
    std::vector<gchar*> list;
    // The list only points into the strings of `uris` and needs the closing null; GTK makes its
    // own copy from it.
    for (auto& uri : drag->uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer user) {
    auto* drag = static_cast<OutgoingDrag*>(user);
    if (context == drag->context) drag->failed = true;
    // FALSE leaves the failure to GTK as well, which shows its usual animation for a drag nobody
    // took.
    return FALSE;
}

void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
    auto* raw = static_cast<OutgoingDrag*>(user);
    if (context != raw->context) return;
    // Takes back the object that begin_drag released. The handlers are disconnected before it is
    // freed, since they hold its raw address.
    std::unique_ptr<OutgoingDrag> drag(raw);
    for (gulong id : drag->handlers) g_signal_handler_disconnect(widget, id);
    // Moved out so that the drag is entirely gone when the callback runs; the callback may then
    // start another one.
    auto done = std::move(drag->done);
    const bool dropped = !drag->failed;
    g_object_unref(drag->widget);
    drag.reset();
    if (done) done(dropped);
}

// Turns the paths into addresses before any drag starts. One path that is relative, missing or not
// convertible fails the whole request, so a drag never carries only part of the files.
Result<std::vector<std::string>> file_uris(const std::vector<std::string>& files) {
    std::vector<std::string> uris;
    for (const auto& path : files) {
        if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            return make_error("Cannot drag " + path + ": there is no such file.");
        }
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri == nullptr)
            return make_error("Cannot drag " + path + ": the path cannot be written as an address.");
        uris.emplace_back(uri);
        g_free(uri);
    }
    return uris;
}

// Must run on the event loop. Each way out either calls `done` with an error or leaves that to
// on_drag_end, so the callback is used once.
void begin_drag(GtkHost& host, FileDragRequest request, FileDragDone done) {
    GtkWindow* window = host.gtk_window(request.window);
    if (window == nullptr) {
        done(make_error("There is no window \"" + request.window + "\"."));
        return;
    }
    auto uris = file_uris(request.files);
    if (!uris) {
        done(std::move(uris).error());
        return;
    }
    auto drag = std::make_unique<OutgoingDrag>();
    // The extra reference keeps the widget valid for the clean-up even if the window is closed
    // during the drag.
    drag->widget = GTK_WIDGET(g_object_ref(window));
    drag->uris = std::move(*uris);
    drag->done = std::move(done);
    OutgoingDrag* raw = drag.get();
    drag->handlers = {
        g_signal_connect(drag->widget, "drag-data-get", G_CALLBACK(on_drag_data_get), raw),
        g_signal_connect(drag->widget, "drag-failed", G_CALLBACK(on_drag_failed), raw),
        g_signal_connect(drag->widget, "drag-end", G_CALLBACK(on_drag_end), raw),
    };
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // No event: GTK takes the pointer of the default seat, whose button the user holds down.
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(drag->widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    // No drag means no "drag-end" for this object, so the work of on_drag_end is done here:
    // disconnect, drop the reference, free, then report.
    if (context == nullptr) {
        for (gulong id : drag->handlers) g_signal_handler_disconnect(drag->widget, id);
        g_object_unref(drag->widget);
        auto failed = std::move(drag->done);
        drag.reset();
        failed(make_error("The desktop did not start the drag."));
        return;
    }
    drag->context = context;
    // A picture that cannot be loaded is no error; the drag goes on with GTK's default icon.
    if (!request.icon.empty()) {
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(request.icon.c_str(), nullptr)) {
            gtk_drag_set_icon_pixbuf(context, icon, 0, 0);
            g_object_unref(icon);
        }
    }
    (void)drag.release();  // freed by on_drag_end
}

// ---- files dropped on a web view ----------------------------------------------------------

struct DropWatch {
    GtkHost* host = nullptr;
    std::string label;
    GdkDragContext* context = nullptr;  // the drag being followed (compared only)
    std::vector<std::string> paths;
    // Tells "the paths have arrived" from "the list is empty", since an answer may hold no local
    // file.
    bool have_paths = false;
    // True between "enter" and "leave", so that "over" and "leave" are not sent for a drag the
    // page has not heard of.
    bool entered = false;
    // The button was released before the paths came; on_drop_data completes the drop when they do.
    bool drop_pending = false;
    guint drop_time = 0;
    double x = 0;
    double y = 0;
};

void tell(DropWatch& watch, std::string_view kind) {
    const auto& handler = watch.host->handlers().on_file_drag;
    if (handler) handler(watch.label, kind, watch.paths, watch.x, watch.y);
}

// Clears what belongs to one drag. The host and label stay for the next one, and position and time
// are overwritten when it moves or drops.
void forget(DropWatch& watch) {
    watch.context = nullptr;
    watch.paths.clear();
    watch.have_paths = false;
    watch.entered = false;
    watch.drop_pending = false;
}

void finish_drop(DropWatch& watch) {
    // Context and time are read first because forget() clears the context, and the page is told
    // before it because forget() also empties the paths.
    GdkDragContext* context = watch.context;
    const guint time = watch.drop_time;
    tell(watch, "drop");
    forget(watch);
    // The drop succeeded, and the second flag is FALSE so that the source is not asked to delete
    // its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

// A drag of files from another program; drags that start in this one (files dragged out of the
// window) are not dropped back in.
bool foreign_file_drag(GdkDragContext* context) {
    // GTK knows a source widget only for drags that began in this process.
    return offers_uri_list(context) && gtk_drag_get_source_widget(context) == nullptr;
}

// Returning TRUE claims the drag and keeps the web view's own handling out; FALSE passes it on.
gboolean on_drop_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    if (!offers_uri_list(context)) return FALSE;  // the page's own drags
    if (!foreign_file_drag(context)) {
        // No action means the drag is refused here, so the pointer shows that it cannot be
        // dropped.
        gdk_drag_status(context, GdkDragAction(0), time);
        return TRUE;
    }
    watch.x = x;
    watch.y = y;
    // A context not seen before is a new drag: old state goes, and its paths are asked for once.
    // Until they arrive, further motions only update the position.
    if (watch.context != context) {
        forget(watch);
        watch.context = context;
        gtk_drag_get_data(view, context, uri_list_atom(), time);  // "enter" follows with the paths
    } else if (watch.entered) {
        tell(watch, "over");
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// GTK also sends "drag-leave" just before a drop. The context and paths are therefore kept, so
// on_drop can still use them; the page then hears "leave" followed by "drop".
void on_drop_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    if (context != watch.context) return;
    if (watch.entered) tell(watch, "leave");
    watch.entered = false;
    // Stops the signal before the web view's built-in handler, which runs after connected ones.
    g_signal_stop_emission_by_name(view, "drag-leave");
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    if (!offers_uri_list(context)) return FALSE;
    if (!foreign_file_drag(context)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // A drop whose motion was not followed starts with clean state, so it cannot deliver the paths
    // of an earlier drag.
    if (watch.context != context) {
        forget(watch);
        watch.context = context;
    }
    watch.x = x;
    watch.y = y;
    watch.drop_pending = true;
    watch.drop_time = time;
    // With the paths at hand the drop ends now. Otherwise they are requested, and drop_pending
    // lets on_drop_data finish it with the time saved here.
    if (watch.have_paths) {
        finish_drop(watch);
    } else {
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    }
    return TRUE;
}

void on_drop_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                  gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    // Data of another context is left for the web view, whose own drags use the same signal.
    if (context != watch.context) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    watch.paths.clear();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u != nullptr; ++u) {
            if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                watch.paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    watch.have_paths = true;
    // Also reached when the paths come after a "leave", in which case the page gets a fresh
    // "enter" before the "drop".
    if (!watch.entered) {
        watch.entered = true;
        tell(watch, "enter");
    }
    if (watch.drop_pending) finish_drop(watch);
}

}  // namespace

// The watch is owned by the view through its object data, so the raw pointer given to the four
// handlers lives as long as the view. `host` is only referred to and must outlive it.
void watch_file_drops(GtkHost& host, const std::string& label, GtkWidget* view) {
    auto owned = std::make_unique<DropWatch>();
    owned->host = &host;
    owned->label = label;
    DropWatch* watch = owned.release();  // freed with the view
    g_object_set_data_full(G_OBJECT(view), "quorv-file-drops", watch,
                           [](gpointer data) { delete static_cast<DropWatch*>(data); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drop_motion), watch);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drop_leave), watch);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drop_data), watch);
}

}  // namespace gtk

void start_file_drag(shell::WindowHost& host, FileDragRequest request, FileDragDone done) {
    // native() is asked because only a GTK host can drag; any other kind gets the headless message
    // through `done`.
    auto* gtk_host = dynamic_cast<gtk::GtkHost*>(&host.native());
    if (gtk_host == nullptr) {
        done(make_error(std::string(kNoFileDragText)));
        return;
    }
    // Shared because both the posted closure and the failure path below may need the callback, and
    // the closure must be copyable.
    auto shared_done = std::make_shared<FileDragDone>(std::move(done));
    auto posted = gtk_host->run_on_loop([gtk_host, request = std::move(request), shared_done]() mutable {
        gtk::begin_drag(*gtk_host, std::move(request), std::move(*shared_done));
    });
    // A failed post has not run the closure, so the callback is still in place. After a successful
    // one it may already have been moved away.
    if (!posted && *shared_done) (*shared_done)(posted.error());
}

}  // namespace quorv::desktop
