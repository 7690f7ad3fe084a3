/*
 * Serves the page's plugin commands for dialogs, clipboard, opener, windows and zoom with GTK and
 * WebKitGTK calls. install registers a handler per command name; most are wrapped by on_loop,
 * which moves the call's arguments and responder into a Request and posts the operation to the
 * event loop. There an operation answers at once, or hands its responder to a GTK callback that
 * answers when the user or the system has. Ownership of the responder travels with the work, so
 * each path has to answer it once. Dragging files out and restarting bypass on_loop.
 */
#include "desktop/window_services.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/file_drag.hpp"
#include "desktop/gtk_host_impl.hpp"
#include "desktop/window_minimize.hpp"
#include "logging/log.hpp"

namespace quorv::desktop {

namespace gtk {

namespace {

namespace json = boost::json;
using shell::PluginCall;

// One call waiting for the event loop: the window it addresses, its arguments and its answer.
struct Request {
    // Settled before the request is posted. The window may be gone by the time the operation runs,
    // so operations that need it look it up again and handle null.
    std::string label;
    json::object args;
    dispatch::CallResponder responder;
};

using Op = std::function<void(GtkHost&, Request&)>;

constexpr std::string_view kServicesLog = "quorv_lib::desktop";

// Gives the text as a quoted and escaped JSON string, since resolve_json takes finished JSON and
// not raw text.
std::string json_text(std::string_view text) {
    return json::serialize(json::string(text));
}

std::string no_window(const std::string& label) {
    return "There is no window \"" + label + "\".";
}

// Dialog commands take their settings either at the top level or under "options".
const json::object& options_of(const json::object& args) {
    // Returns a reference into args in both cases, so the arguments must stay alive while it is
    // used. An "options" that is not an object is passed over in favour of the top level.
    if (const auto* v = args.if_contains("options"); v && v->is_object()) return v->get_object();
    return args;
}

// A missing key, a value of another type and an empty string all come back as "", so callers test
// for empty and cannot tell these apart.
std::string text_arg(const json::object& args, std::string_view key) {
    const auto* v = args.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool bool_arg(const json::object& args, std::string_view key) {
    const auto* v = args.if_contains(key);
    // Only a JSON true counts: a missing key, the number 1 and the string "true" all give false.
    return v && v->is_bool() && v->get_bool();
}

std::optional<double> number_arg(const json::object& args, std::string_view key) {
    const auto* v = args.if_contains(key);
    if (v == nullptr) return std::nullopt;
    // The JSON parser stores 2 as an integer and 1.5 as a double, so the number kinds are tried in
    // turn. A number written as a string gives no value.
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    return std::nullopt;
}

// The addressed window: a "label" argument naming an open window, else the calling window.
std::string target_label(const PluginCall& call, const GtkHost& host) {
    std::string label = text_arg(call.args, "label");
    // A label that names no open window falls back to the caller without an error, so a command
    // with a stale label acts on the calling window.
    return !label.empty() && host.window_exists(label) ? label : call.window;
}

// Runs `op` on the event loop with the call; the op answers (now or when the user has).
shell::PluginHandler on_loop(GtkHost& host, Op op) {
    // The handler keeps a reference to the host and its own copy of the operation, so the host
    // must outlive the router's use of it.
    return [&host, op = std::move(op)](PluginCall& call) {
        // Braced initialisers run from left to right, so target_label reads the arguments before
        // they are moved out; the order of the fields matters here. The request is shared so that
        // the branch below can still reach the responder when posting fails.
        auto request = std::make_shared<Request>(
            Request{target_label(call, host), std::move(call.args), std::move(call.responder)});
        auto posted = host.run_on_loop([&host, op, request] { op(host, *request); });
        if (!posted) request->responder.reject(posted.error());
    };
}

// A window command for a window that is not there: refused, and logged (a close that hides or
// minimises nothing is told apart in the log from one the window manager ignored).
void refuse_no_window(Request& r) {
    QLOG_WARN(kServicesLog, "Window {}: a window command found no such window", r.label);
    r.responder.reject(no_window(r.label));
}

// Wraps a command that has nothing to report. The null answer means that the window was found and
// the command is being carried out, not that the window manager did as asked.
Op window_op(std::function<void(GtkWindow*, const json::object&)> fn) {
    return [fn = std::move(fn)](GtkHost& host, Request& r) {
        GtkWindow* w = host.gtk_window(r.label);
        if (w == nullptr) {
            refuse_no_window(r);
            return;
        }
        // Answer first: destroying the window may end the page's connection.
        r.responder.resolve_json("null");
        fn(w, r.args);
    };
}

// Wraps a yes-or-no question about a window. A missing window is refused as in window_op, but
// without a log line.
Op window_query(std::function<bool(GtkWindow*)> fn) {
    return [fn = std::move(fn)](GtkHost& host, Request& r) {
        GtkWindow* w = host.gtk_window(r.label);
        if (w == nullptr) {
            r.responder.reject(no_window(r.label));
            return;
        }
        r.responder.resolve_json(fn(w) ? "true" : "false");
    };
}

GdkWindowState state_of(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that is not realised yet has no GdkWindow; it then reports no state bits, so it
    // counts as neither minimised nor full screen.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

void toggle_maximize(GtkWindow* w, const json::object&) {
    if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
    } else {
        gtk_window_maximize(w);
    }
}

// Moving follows the pointer from where it is now: the page asks right after the button went down.
void start_dragging(GtkWindow* w, const json::object&) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    // The position is in root-window coordinates, which is what the move below expects; the 1
    // passed there is the left button.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
}

// ---- test answers -------------------------------------------------------------------------

// Test-only: QUORV_TEST_DIALOG_ANSWER answers every dialog shortly after it is shown: a file
// dialog with that path ("cancel": nothing chosen), a message dialog with its first button.
std::optional<std::string> test_dialog_answer() {
    const char* v = std::getenv("QUORV_TEST_DIALOG_ANSWER");
    // A variable that is set but empty counts as unset, so the dialogs then wait for the user as
    // usual.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

constexpr guint kTestAnswerDelayMs = 700;

// Runs fn once on the event loop after ms milliseconds. The function lives on the heap because
// GLib carries only a pointer; the destroy callback deletes it when the source is removed, which
// is right after the single run.
void after(guint ms, std::function<void()> fn) {
    using Fn = std::function<void()>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            (*static_cast<Fn*>(data))();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<Fn>(std::move(fn)).release(), [](gpointer data) { delete static_cast<Fn*>(data); });
}

// ---- file dialogs -------------------------------------------------------------------------

struct ChooserRun {
    // Holds the reference that creating the dialog returned; finish_chooser gives it up.
    GtkFileChooserNative* native = nullptr;
    dispatch::CallResponder responder;
    bool multiple = false;
};

// Answers with the chosen path (a list when several may be chosen), or null when none was.
void finish_chooser(std::unique_ptr<ChooserRun> run, const std::vector<std::string>& chosen) {
    // The shape of the answer follows what was asked, not how many paths came back: one path
    // /tmp/a gives "/tmp/a" normally, but ["/tmp/a"] when several were allowed. Both an empty list
    // and a cancel give null.
    if (chosen.empty()) {
        run->responder.resolve_json("null");
    } else if (run->multiple) {
        json::array list;
        for (const auto& path : chosen) list.emplace_back(path);
        run->responder.resolve_json(json::serialize(list));
    } else {
        run->responder.resolve_json(json_text(chosen.front()));
    }
    // GTK does not own a native dialog as it does a top-level window, so it is destroyed and its
    // reference dropped here. This is the one place that does so, for a real response and a test
    // answer alike.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(run->native));
    g_object_unref(run->native);
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes the record back from the signal's raw pointer. The dialog is destroyed in the same
    // call, so the handler does not run again with it.
    std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f != nullptr; f = f->next) {
            // Both the list and the names in it belong to the caller: each name is copied and
            // freed here, the list after the loop.
            chosen.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    finish_chooser(std::move(run), chosen);
}

void add_filters(GtkFileChooser* chooser, const json::object& options) {
    const auto* filters = options.if_contains("filters");
    // Filters are optional: a missing or malformed list adds none, and a malformed entry or
    // extension is skipped without failing the dialog.
    if (filters == nullptr || !filters->is_array()) return;
    for (const auto& f : filters->get_array()) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(f.get_object(), "name").c_str());
        if (const auto* exts = f.get_object().if_contains("extensions"); exts && exts->is_array()) {
            for (const auto& e : exts->get_array()) {
                if (!e.is_string()) continue;
                std::string ext(e.get_string());
                // The page names bare extensions, so "png" becomes the pattern "*.png"; "*" stands
                // for every file and is passed unchanged, as "*.*" would miss names without a dot.
                gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// Where a save dialog opens when the page names no folder: the user's download folder (the
// desktop's own setting, else ~/Downloads), else the home folder; never the folder Quorv was
// started from.
std::string downloads_folder() {
    // The returned string belongs to GLib and is not freed. A configured folder that no longer
    // exists is passed over for the fallback below.
    if (const gchar* set = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        set != nullptr && g_file_test(set, G_FILE_TEST_IS_DIR))
        return set;
    gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    // The result is copied into a std::string before fallback is freed on the next line.
    std::string folder = g_file_test(fallback, G_FILE_TEST_IS_DIR) ? fallback : g_get_home_dir();
    g_free(fallback);
    return folder;
}

// Test-only: with QUORV_TEST_DIALOG_FOLDERS naming a file, each file dialog the test hook answers
// adds "<save|open> <the folder it shows>" to it ("-" when it shows none).
void note_test_dialog_folder(GtkFileChooser* chooser, bool save) {
    const char* file = std::getenv("QUORV_TEST_DIALOG_FOLDERS");
    if (file == nullptr || *file == '\0') return;
    // The folder is a new string, or null when the chooser shows none; g_free accepts null.
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    std::ofstream out(file, std::ios::app);
    out << (save ? "save " : "open ") << (folder != nullptr ? folder : "-") << "\n";
    g_free(folder);
}

// Sets the starting folder and, where there is one, the file name. Saving "notes.txt" opens the
// download folder with that name filled in; saving "/srv/a/notes.txt" opens /srv/a with the same
// name. Opening "/srv/a/notes.txt" selects that file.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
    // An empty path is not absolute either, so a save without any default also starts in the
    // download folder. This runs first so that the steps below can replace the folder.
    if (save && !g_path_is_absolute(path.c_str()))
        gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
    if (path.empty()) return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    // For a bare name the directory part is ".", which would be the working directory; the test
    // keeps that from replacing the folder chosen above.
    if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
    if (save) {
        gtk_file_chooser_set_current_name(chooser, base);
    } else if (g_path_is_absolute(path.c_str())) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
    g_free(dir);
    g_free(base);
}

Op file_dialog(bool save) {
    return [save](GtkHost& host, Request& r) {
        const json::object& options = options_of(r.args);
        // Choosing a folder or several files makes sense only when opening, so both settings are
        // ignored for a save dialog.
        const bool directory = !save && bool_arg(options, "directory");
        const bool multiple = !save && bool_arg(options, "multiple");
        std::string title = text_arg(options, "title");
        if (title.empty()) title = save ? "Save File" : directory ? "Open Folder" : "Open File";
        const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                            : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
        // A missing window gives a null parent, which GTK accepts: the dialog still opens, just
        // not attached to a window.
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            title.c_str(), host.gtk_window(r.label), action, save ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        add_filters(chooser, options);
        apply_default_path(chooser, text_arg(options, "defaultPath"), save);

        // From here the record belongs to the response handler, which frees it. Only the responder
        // is moved out of the request; options still refers to its arguments.
        auto* run = new ChooserRun{native, std::move(r.responder), multiple};
        g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), run);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));

        if (auto answer = test_dialog_answer()) {
            // The extra reference keeps the object valid through the delay, even if the user
            // answers first and finish_chooser drops the original one.
            g_object_ref(native);
            after(kTestAnswerDelayMs, [native, run, answer = *answer, save] {
                // Nothing left to answer when the dialog was answered already (run is gone).
                const bool open = g_signal_handlers_disconnect_by_data(native, run) > 0;
                // The folder is noted while this reference is still held, and only when the dialog
                // was unanswered.
                if (open) note_test_dialog_folder(GTK_FILE_CHOOSER(native), save);
                g_object_unref(native);
                if (!open) return;
                gtk_native_dialog_hide(GTK_NATIVE_DIALOG(native));
                std::vector<std::string> chosen;
                if (answer != "cancel") chosen.push_back(answer);
                // The response handler was disconnected above, so ownership of the record passes
                // here and it cannot be freed twice.
                finish_chooser(std::unique_ptr<ChooserRun>(run), chosen);
            });
        }
    };
}

// ---- message dialogs ----------------------------------------------------------------------

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<dispatch::CallResponder> responder(static_cast<dispatch::CallResponder*>(data));
    // Cancel, No and closing the dialog by its frame all count as not confirmed and answer false,
    // not an error.
    const bool confirmed = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    responder->resolve_json(confirmed ? "true" : "false");
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    // An unknown or missing kind falls back to a plain information dialog.
    return GTK_MESSAGE_INFO;
}

GtkButtonsType message_buttons(const json::object& options) {
    const std::string buttons = text_arg(options, "buttons");
    // Custom labels are not carried over: "OkCancelCustom" gets GTK's own OK and Cancel. An
    // unknown value leaves a single OK button.
    if (buttons == "OkCancel" || buttons == "OkCancelCustom") return GTK_BUTTONS_OK_CANCEL;
    if (buttons == "YesNo") return GTK_BUTTONS_YES_NO;
    return GTK_BUTTONS_OK;
}

void message_dialog(GtkHost& host, Request& r) {
    const json::object& options = options_of(r.args);
    // The message is looked for at the top level first, because it may stand beside "options" and
    // not inside it.
    std::string text = text_arg(r.args, "message");
    if (text.empty()) text = text_arg(options, "message");
    // The text goes in as an argument to "%s" and not as the format, so a message such as "50%
    // done" is shown as written.
    GtkWidget* dialog = gtk_message_dialog_new(
        host.gtk_window(r.label), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(text_arg(options, "kind")), message_buttons(options), "%s", text.c_str());
    std::string title = text_arg(options, "title");
    gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Quorv" : title.c_str());
    // The responder is released to the signal as a raw pointer; on_message_response takes it back
    // and deletes it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     std::make_unique<dispatch::CallResponder>(std::move(r.responder)).release());
    gtk_widget_show_all(dialog);
    if (test_dialog_answer()) {
        g_object_ref(dialog);
        after(kTestAnswerDelayMs, [dialog] {
            // A dialog answered in the meantime has been destroyed and is no longer visible, so it
            // gets no second response. OK is sent even when the buttons are Yes and No, and
            // on_message_response counts it as confirmed.
            if (gtk_widget_get_visible(dialog)) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            g_object_unref(dialog);
        });
    }
}

// ---- clipboard ----------------------------------------------------------------------------

GtkClipboard* clipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The X primary selection: the text last selected, pasted with the middle button.
GtkClipboard* primary_selection() {
    return gtk_clipboard_get(GDK_SELECTION_PRIMARY);
}

// The text to write: "text", or the shell's {"data": {"plainText": {"text": ...}}} form.
std::optional<std::string> text_to_write(const json::object& args) {
    // The direct form wins when both are given. An empty string is still text: it is returned as a
    // value, so the callers write it and do not refuse.
    if (const auto* v = args.if_contains("text"); v && v->is_string()) return std::string(v->get_string());
    if (const auto* d = args.if_contains("data"); d && d->is_object()) {
        if (const auto* p = d->get_object().if_contains("plainText"); p && p->is_object()) {
            if (const auto* t = p->get_object().if_contains("text"); t && t->is_string())
                return std::string(t->get_string());
        }
    }
    return std::nullopt;
}

void write_text(GtkHost&, Request& r) {
    auto text = text_to_write(r.args);
    if (!text) {
        r.responder.reject("There is no text to copy.");
        return;
    }
    // The length is given in bytes, so GTK does not look for a terminating zero.
    gtk_clipboard_set_text(clipboard(), text->data(), static_cast<gint>(text->size()));
    // Asks a clipboard manager, where there is one, to keep the text after the program has ended.
    gtk_clipboard_store(clipboard());
    r.responder.resolve_json("null");
}

// Reading is asynchronous: the owner of the selection may be another program, and the callback
// answers when its text arrives. The responder crosses as a raw pointer that the callback takes
// back.
void request_text(GtkClipboard* from, Request& r) {
    gtk_clipboard_request_text(
        from,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<dispatch::CallResponder> responder(static_cast<dispatch::CallResponder*>(data));
            // Null means the selection holds no text, for example only a picture; the page gets an
            // empty string and no error.
            responder->resolve_json(json_text(text != nullptr ? text : ""));
        },
        std::make_unique<dispatch::CallResponder>(std::move(r.responder)).release());
}

void read_text(GtkHost&, Request& r) {
    request_text(clipboard(), r);
}

// The selection is the owner's while it is selected: nothing is stored for after the program.
void write_primary(GtkHost&, Request& r) {
    auto text = text_to_write(r.args);
    if (!text) {
        r.responder.reject("There is no text to copy.");
        return;
    }
    // Makes this program the owner of the selection, in place of whichever program held it.
    gtk_clipboard_set_text(primary_selection(), text->data(), static_cast<gint>(text->size()));
    r.responder.resolve_json("null");
}

void read_primary(GtkHost&, Request& r) {
    request_text(primary_selection(), r);
}

// ---- opener -------------------------------------------------------------------------------

void show_uri(GtkHost& host, Request& r, const std::string& uri, const std::string& what) {
    // Here uri is what gets opened, while what is the form named in the error sentence: for a file
    // that is the path the page gave, not its escaped address.
    GError* error = nullptr;
    if (gtk_show_uri_on_window(host.gtk_window(r.label), uri.c_str(), GDK_CURRENT_TIME, &error)) {
        r.responder.resolve_json("null");
        return;
    }
    // The message is copied before the error that owns it is cleared; clearing a null error does
    // nothing.
    std::string reason = error != nullptr ? error->message : "no program handles it";
    g_clear_error(&error);
    r.responder.reject("Cannot open " + what + ": " + reason);
}

void open_url(GtkHost& host, Request& r) {
    const std::string url = text_arg(r.args, "url");
    if (url.empty()) {
        r.responder.reject("There is no address to open.");
        return;
    }
    show_uri(host, r, url, url);
}

void open_path(GtkHost& host, Request& r) {
    const std::string path = text_arg(r.args, "path");
    // A relative path would be taken from the program's working directory, so it is refused along
    // with an empty or missing one, all with the same sentence.
    if (path.empty() || !g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        r.responder.reject("Cannot open " + path + ": there is no such file or folder.");
        return;
    }
    // The conversion escapes characters an address cannot hold, so a space becomes %20. It returns
    // null when it fails.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        r.responder.reject("Cannot open " + path + ": the path cannot be written as an address.");
        return;
    }
    std::string text(uri);
    g_free(uri);
    show_uri(host, r, text, path);
}

// ---- web view -----------------------------------------------------------------------------

void set_zoom(GtkHost& host, Request& r) {
    auto factor = number_arg(r.args, "value");
    // The factor is checked before the window, so a bad number is reported even when the window is
    // gone. Zero, negative and non-finite values are refused; 1.5 shows the page at 150 percent.
    if (!factor || !std::isfinite(*factor) || *factor <= 0) {
        r.responder.reject("The zoom factor must be a positive number.");
        return;
    }
    WebKitWebView* view = host.web_view(r.label);
    if (view == nullptr) {
        r.responder.reject(no_window(r.label));
        return;
    }
    webkit_web_view_set_zoom_level(view, *factor);
    r.responder.resolve_json("null");
}

// ---- files dragged out --------------------------------------------------------------------

// "item": the local files (a list of paths, or one path); "image": the picture file under the
// pointer. Answers once the drag is over: {"result": "Dropped"} or {"result": "Cancelled"}.
void start_drag(GtkHost& host, PluginCall& call) {
    FileDragRequest request;
    // The drag starts from the calling window; a "label" argument is not consulted here, unlike in
    // the commands that go through on_loop.
    request.window = call.window.empty() ? std::string("main") : call.window;
    const auto* item = call.args.if_contains("item");
    if (item != nullptr && item->is_string()) {
        request.files.emplace_back(item->get_string());
    } else if (item != nullptr && item->is_array()) {
        for (const auto& v : item->get_array()) {
            // One entry that is not a string refuses the whole drag, so the files before it are
            // not dragged on their own.
            if (!v.is_string()) {
                call.responder.reject("Only local files can be dragged out of the window.");
                return;
            }
            request.files.emplace_back(v.get_string());
        }
    }
    if (request.files.empty()) {
        call.responder.reject("There is no file to drag.");
        return;
    }
    request.icon = text_arg(call.args, "image");
    // Held through a shared pointer so that the callback can be copied, with the copies sharing
    // one responder.
    auto responder = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
    start_file_drag(host, std::move(request), [responder](Result<bool> dropped) {
        // An error means the drag could not be carried out and is a refusal; a drag the user let
        // go elsewhere is a normal answer, "Cancelled".
        if (!dropped) {
            responder->reject(dropped.error());
        } else {
            responder->resolve_json(*dropped ? R"({"result":"Dropped"})" : R"({"result":"Cancelled"})");
        }
    });
}

}  // namespace

// Registers the commands under the names the page calls. The handlers keep a reference to the
// host, while hooks is used up here.
void install(shell::PluginRouter& router, GtkHost& host, WindowServiceHooks hooks) {
    router.add("plugin:drag|start_drag", [&host](PluginCall& call) { start_drag(host, call); });
    router.add("plugin:dialog|open", on_loop(host, file_dialog(false)));
    router.add("plugin:dialog|save", on_loop(host, file_dialog(true)));
    router.add("plugin:dialog|message", on_loop(host, message_dialog));

    router.add("plugin:clipboard-manager|write_text", on_loop(host, write_text));
    router.add("plugin:clipboard-manager|read_text", on_loop(host, read_text));
    router.add("plugin:clipboard-manager|write_primary", on_loop(host, write_primary));
    router.add("plugin:clipboard-manager|read_primary", on_loop(host, read_primary));

    router.add("plugin:opener|open_url", on_loop(host, open_url));
    router.add("plugin:opener|open_path", on_loop(host, open_path));

    // Answered once the window is minimised: a window manager that ignores it gets a sentence.
    router.add("plugin:window|minimize", on_loop(host, [](GtkHost& h, Request& r) {
                   GtkWindow* w = h.gtk_window(r.label);
                   if (w == nullptr) {
                       refuse_no_window(r);
                       return;
                   }
                   // window_op would not do here, as it answers before acting. The responder is
                   // handed on and answered later, from a signal or the timer.
                   minimize_and_confirm(w, r.label, std::move(r.responder));
               }));
    // Two command names share this one operation, so a change to toggle_maximize affects both.
    router.add("plugin:window|toggle_maximize", on_loop(host, window_op(toggle_maximize)));
    router.add("plugin:window|internal_toggle_maximize", on_loop(host, window_op(toggle_maximize)));
    router.add("plugin:window|set_fullscreen",
               on_loop(host, window_op([](GtkWindow* w, const json::object& a) {
                           // A missing or non-boolean "value" reads as false and so leaves full
                           // screen.
                           if (bool_arg(a, "value")) {
                               gtk_window_fullscreen(w);
                           } else {
                               gtk_window_unfullscreen(w);
                           }
                       })));
    router.add("plugin:window|start_dragging", on_loop(host, window_op(start_dragging)));
    // A close request raises the window's delete event, which a handler may cancel; the destroy
    // command below skips that and ends the window directly.
    router.add("plugin:window|close",
               on_loop(host, window_op([](GtkWindow* w, const json::object&) { gtk_window_close(w); })));
    router.add("plugin:window|destroy", on_loop(host, window_op([](GtkWindow* w, const json::object&) {
                                                    gtk_widget_destroy(GTK_WIDGET(w));
                                                })));
    router.add(
        "plugin:window|hide",
        on_loop(host, window_op([](GtkWindow* w, const json::object&) { gtk_widget_hide(GTK_WIDGET(w)); })));
    // Presenting also shows a hidden window and raises it, besides asking for the focus.
    router.add("plugin:window|set_focus",
               on_loop(host, window_op([](GtkWindow* w, const json::object&) { gtk_window_present(w); })));
    router.add("plugin:window|is_maximized",
               on_loop(host, window_query([](GtkWindow* w) { return gtk_window_is_maximized(w) != FALSE; })));
    router.add("plugin:window|is_minimized", on_loop(host, window_query([](GtkWindow* w) {
                                                         return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) !=
                                                                0;
                                                     })));
    router.add("plugin:window|is_fullscreen",
               on_loop(host, window_query([](GtkWindow* w) {
                           return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                       })));
    // This is the widget's own shown flag: a window that is minimised or covered by others still
    // counts as visible.
    router.add("plugin:window|is_visible", on_loop(host, window_query([](GtkWindow* w) {
                                                       return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
                                                   })));
    router.add(
        "plugin:window|is_decorated",
        on_loop(host, window_query([](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; })));

    router.add("plugin:webview|set_webview_zoom", on_loop(host, set_zoom));

    // Without a restart hook the command is not registered at all.
    if (hooks.restart) {
        router.add("plugin:process|restart", [restart = std::move(hooks.restart)](PluginCall& call) {
            // Answered before restarting, since the page may no longer be there to hear it
            // afterwards.
            call.responder.resolve_json("null");
            restart();
        });
    }
}

}  // namespace gtk

void install_window_services(shell::PluginRouter& router, shell::WindowHost& host, WindowServiceHooks hooks) {
    // The pointer form of the cast gives null for any other kind of host, and then no command is
    // registered.
    if (auto* gtk_host = dynamic_cast<gtk::GtkHost*>(&host.native()))
        gtk::install(router, *gtk_host, std::move(hooks));
}

}  // namespace quorv::desktop
