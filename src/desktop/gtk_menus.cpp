// The application menu bar: Quorv, File, Edit, View, Window and Help. The Edit menu's own
// Copy and Paste items go to the application as menu events; the standard items act on the
// window that holds the bar. The bar is this system's own: no items that only another desktop
// carries out (hiding the application, services), since a hidden window here has no way back
// but a new start. Help names the running version and opens the log folder.
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/gtk_host_impl.hpp"
#include "logging/startup.hpp"

namespace quorv::desktop::gtk {

namespace {

GtkWidget* add_item(GtkWidget* menu, const char* mnemonic_label, std::function<void()> action) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic_label);
    connect_action(item, "activate", std::move(action));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// The item's shortcut shown beside its label. The page handles the keys themselves (a field's
// Ctrl+X and a terminal's Shift+Ctrl+C differ from what GTK would bind), so nothing is bound here.
void show_shortcut(GtkWidget* item, guint key, GdkModifierType modifiers) {
    if (auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))))
        gtk_accel_label_set_accel(label, key, modifiers);
}

// The shortcut shown beside an item, as GTK writes it ("Shift+Ctrl+C"); empty without one.
std::string shown_shortcut(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!GTK_IS_ACCEL_LABEL(child)) return {};
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
    if (key == 0) return {};
    gchar* text = gtk_accelerator_get_label(key, modifiers);
    std::string shown = text ? text : "";
    g_free(text);
    return shown;
}

void add_separator(GtkWidget* menu) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkWidget* add_submenu(GtkWidget* bar, const char* title) {
    GtkWidget* top = gtk_menu_item_new_with_label(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

void editing_command(GtkHost& host, const std::string& label, const char* command) {
    if (WebKitWebView* view = host.web_view(label)) webkit_web_view_execute_editing_command(view, command);
}

constexpr const char* kVersionLabel = "Quorv " QUORV_VERSION;

// Test-only: with QUORV_TEST_MENU_FILE naming a file, the menu bar is written to it as it was
// built ("Title: label" a line, " (disabled)" after an item that cannot be chosen, " [keys]" after
// one that shows a shortcut, "Title: -" for
// a separator), and each About dialog shown adds "about: <name> <version>" as the dialog holds
// them. End-to-end tests read the menus with it, since the X server cannot tell their labels.
const char* test_menu_file() {
    const char* path = std::getenv("QUORV_TEST_MENU_FILE");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

void write_test_menus(GtkWidget* bar) {
    const char* path = test_menu_file();
    if (!path) return;
    std::ofstream out(path, std::ios::trunc);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* t = tops; t; t = t->next) {
        auto* top = GTK_MENU_ITEM(t->data);
        std::string title = gtk_menu_item_get_label(top);
        GtkWidget* menu = gtk_menu_item_get_submenu(top);
        if (!menu) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i; i = i->next) {
            auto* widget = GTK_WIDGET(i->data);
            if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
                out << title << ": -\n";
                continue;
            }
            std::string keys = shown_shortcut(widget);
            out << title << ": " << gtk_menu_item_get_label(GTK_MENU_ITEM(widget))
                << (gtk_widget_get_sensitive(widget) ? "" : " (disabled)")
                << (keys.empty() ? "" : " [" + keys + "]") << "\n";
        }
        g_list_free(items);
    }
    g_list_free(tops);
}

void show_about(GtkHost& host, const std::string& label) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, "Quorv");
    gtk_about_dialog_set_version(about, QUORV_VERSION);
    // Without a logo of its own the dialog draws a missing-image sign.
    if (GdkPixbuf* icon = program_icon()) {
        gtk_about_dialog_set_logo(about, icon);
        g_object_unref(icon);
    }
    if (GtkWindow* parent = host.gtk_window(label)) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    if (const char* path = test_menu_file()) {
        std::ofstream(path, std::ios::app) << "about: " << gtk_about_dialog_get_program_name(about) << " "
                                           << gtk_about_dialog_get_version(about) << "\n";
    }
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Opens the log folder in the desktop's file manager; where none opens it, a dialog names the
// folder so that its files can still be found.
void open_log_folder(GtkHost& host, const std::string& label) {
    std::filesystem::path folder = logging::log_dir(host.data_dir());
    GtkWindow* parent = host.gtk_window(label);
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (uri && gtk_show_uri_on_window(parent, uri, GDK_CURRENT_TIME, &error)) {
        g_free(uri);
        return;
    }
    g_free(uri);
    std::string why = error ? error->message : "no program opens folders here";
    if (error) g_error_free(error);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                               "The log folder is %s", folder.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "It cannot be opened here: %s",
                                             why.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Log folder");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

GtkWidget* build_menu_bar(GtkHost& host, const std::string& label) {
    GtkHost* h = &host;
    auto window = [h, label] { return h->gtk_window(label); };
    auto menu_event = [h](const char* id) {
        return [h, id] {
            if (h->handlers().on_menu_event) h->handlers().on_menu_event(id);
        };
    };

    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* app = add_submenu(bar, "Quorv");
    add_item(app, "About Quorv", [h, label] { show_about(*h, label); });
    add_separator(app);
    // Quitting asks the page first, which asks about open connections as closing the window does.
    add_item(app, "Quit Quorv", menu_event("quit"));

    GtkWidget* file = add_submenu(bar, "File");
    add_item(file, "Close Window", [window] {
        if (GtkWindow* w = window()) gtk_window_close(w);
    });

    GtkWidget* edit = add_submenu(bar, "Edit");
    const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // In the order every desktop program's Edit menu has them.
    show_shortcut(
        add_item(edit, "Cu_t", [h, label] { editing_command(*h, label, WEBKIT_EDITING_COMMAND_CUT); }),
        GDK_KEY_X, GDK_CONTROL_MASK);
    show_shortcut(add_item(edit, "Copy", menu_event("copy")), GDK_KEY_C, ctrl_shift);
    show_shortcut(add_item(edit, "Paste", menu_event("paste")), GDK_KEY_V, ctrl_shift);
    add_separator(edit);
    show_shortcut(add_item(edit, "Select _All",
                           [h, label] { editing_command(*h, label, WEBKIT_EDITING_COMMAND_SELECT_ALL); }),
                  GDK_KEY_A, GDK_CONTROL_MASK);

    GtkWidget* view = add_submenu(bar, "View");
    add_item(view, "Toggle Full Screen", [window] {
        GtkWindow* w = window();
        if (!w) return;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
        if (full) {
            gtk_window_unfullscreen(w);
        } else {
            gtk_window_fullscreen(w);
        }
    });

    GtkWidget* win = add_submenu(bar, "Window");
    add_item(win, "_Minimize", [window] {
        if (GtkWindow* w = window()) gtk_window_iconify(w);
    });
    add_item(win, "Ma_ximize", [window] {
        GtkWindow* w = window();
        if (!w) return;
        if (gtk_window_is_maximized(w)) {
            gtk_window_unmaximize(w);
        } else {
            gtk_window_maximize(w);
        }
    });

    GtkWidget* help = add_submenu(bar, "Help");
    // The version is shown, not chosen.
    gtk_widget_set_sensitive(add_item(help, kVersionLabel, [] {}), FALSE);
    GtkWidget* logs = add_item(help, "Open _Log Folder", [h, label] { open_log_folder(*h, label); });
    gtk_widget_set_tooltip_text(logs, logging::log_dir(h->data_dir()).c_str());
    add_separator(help);
    add_item(help, "About Quorv", [h, label] { show_about(*h, label); });

    write_test_menus(bar);
    return bar;
}

}  // namespace quorv::desktop::gtk
