/*
 * Gives callers on other threads a blocking clipboard built on GTK calls that must run on the
 * event loop. Each operation wraps its GTK work in a closure, and on_loop posts it and waits a
 * limited time for the result. Text is handed to GTK outright, while files are only offered: GTK
 * calls give_files when a program asks for them and forget_files when the offer ends.
 */
#include "desktop/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace quorv::desktop {

namespace {

namespace fs = std::filesystem;

constexpr auto kAnswerLimit = std::chrono::seconds(10);

GtkClipboard* clipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Runs `fn` on the event loop and waits for what it returns.
template <class T>
Result<T> on_loop(shell::WindowHost& host, std::function<Result<T>()> fn) {
    // Shared with the closure because the caller may time out and return before the closure runs;
    // the promise must still be there to take the late value. For the same reason `fn` has to own
    // what it uses and not refer to the caller's locals.
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    Status posted = host.run_on_loop([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (!posted)
        return make_error(Errc::unavailable, "The desktop clipboard is gone: the window has closed.");
    // Called on the loop thread itself, the GTK host runs the closure inside run_on_loop, so the
    // value is already there and this does not block.
    if (future.wait_for(kAnswerLimit) != std::future_status::ready)
        return make_error(Errc::timeout, "The desktop clipboard did not answer.");
    return future.get();
}

// The files offered to other programs, kept until the clipboard changes hands.
struct OfferedFiles {
    std::string uri_list;
    std::string gnome_copied;
};

void give_files(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* files = static_cast<const OfferedFiles*>(data);
    // `info` is the last number of the matching entry in write_files' target table: 0 for the
    // plain list, 1 for the file managers' form.
    const std::string& text = info == 0 ? files->uri_list : files->gnome_copied;
    // The 8 is the unit size in bits, which marks the data as a string of bytes. GTK copies it, so
    // the text stays owned by the offer.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

// GTK calls this when another program takes the clipboard or new contents replace the offer; the
// unique_ptr then frees it.
void forget_files(GtkClipboard*, gpointer data) {
    std::unique_ptr<OfferedFiles> owned(static_cast<OfferedFiles*>(data));
}

class GtkLocalClipboard final : public platform::LocalClipboard {
  public:
    explicit GtkLocalClipboard(shell::WindowHost& host) : host_(host) {}

    Result<std::string> read_text() override {
        return on_loop<std::string>(host_, []() -> Result<std::string> {
            // Waits by running the main loop, so other events can be handled before it returns.
            // The text belongs to the caller and is released with g_free.
            gchar* text = gtk_clipboard_wait_for_text(clipboard());
            if (text == nullptr) return make_error(Errc::not_found, "The clipboard holds no text.");
            std::string out(text);
            g_free(text);
            return out;
        });
    }

    Status write_text(std::string_view text) override {
        auto done = on_loop<bool>(host_, [t = std::string(text)]() -> Result<bool> {
            gtk_clipboard_set_text(clipboard(), t.data(), static_cast<gint>(t.size()));
            // Asks the desktop's clipboard manager to keep the text, so that it can outlive this
            // program.
            gtk_clipboard_store(clipboard());
            return true;
        });
        if (!done) return std::move(done).error();
        return ok_status();
    }

    Result<std::vector<fs::path>> read_files() override {
        return on_loop<std::vector<fs::path>>(host_, []() -> Result<std::vector<fs::path>> {
            gchar** uris = gtk_clipboard_wait_for_uris(clipboard());
            if (uris == nullptr) return make_error(Errc::not_found, "The clipboard holds no files.");
            std::vector<fs::path> paths;
            for (gchar** u = uris; *u != nullptr; ++u) {
                gchar* name = g_filename_from_uri(*u, nullptr, nullptr);
                // An address that is not a local file, such as a web link, is passed over; the
                // read fails only when no local file is left.
                if (name == nullptr) continue;
                paths.emplace_back(name);
                g_free(name);
            }
            g_strfreev(uris);
            if (paths.empty()) return make_error(Errc::not_found, "The clipboard holds no local files.");
            return paths;
        });
    }

    Status write_files(const std::vector<fs::path>& paths) override {
        auto files = std::make_unique<OfferedFiles>();
        files->uri_list = platform::uri_list_from_paths(paths);
        files->gnome_copied = "copy";
        for (const auto& p : paths) {
            std::string line = platform::uri_list_from_paths({p});
            // Cuts the two-character line end (CR LF) that closes a line of a URI list.
            line.resize(line.size() - 2);
            files->gnome_copied += "\n" + line;
        }
        auto done =
            on_loop<bool>(host_, [f = std::shared_ptr<OfferedFiles>(std::move(files))]() -> Result<bool> {
                static const GtkTargetEntry targets[] = {
                    {const_cast<gchar*>("text/uri-list"), 0, 0},
                    {const_cast<gchar*>("x-special/gnome-copied-files"), 0, 1},
                };
                // The clipboard needs an object of its own that lives past this closure. If GTK
                // refuses the offer it does not call forget_files, and the unique_ptr frees the
                // object instead.
                auto owned = std::make_unique<OfferedFiles>(*f);
                if (!gtk_clipboard_set_with_data(clipboard(), targets, 2, give_files, forget_files,
                                                 owned.get()))
                    return make_error(Errc::io, "The desktop clipboard refused the files.");
                (void)owned.release();  // the clipboard frees it through forget_files
                return true;
            });
        if (!done) return std::move(done).error();
        return ok_status();
    }

  private:
    shell::WindowHost& host_;
};

}  // namespace

std::shared_ptr<platform::LocalClipboard> make_gtk_clipboard(shell::WindowHost& host) {
    return std::make_shared<GtkLocalClipboard>(host);
}

}  // namespace quorv::desktop
