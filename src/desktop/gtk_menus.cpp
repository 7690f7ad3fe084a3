// The application menu bar: Quorv, File, Edit, View, Window and Help. The Edit menu's own
// Copy and Paste items go to the application as menu events; the standard items act on the
// window that holds the bar.
#include <string>

#include "desktop/gtk_host_impl.hpp"

namespace quorv::desktop::gtk {

namespace {

GtkWidget* add_item(GtkWidget* menu, const char* mnemonic_label, std::function<void()> action) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(mnemonic_label);
    connect_action(item, "activate", std::move(action));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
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

void show_about(GtkHost& host, const std::string& label) {
    GtkWidget* dialog = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), "Quorv");
    if (GtkWindow* parent = host.gtk_window(label)) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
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
    // There are no services to offer on this system: the item is shown, but cannot be chosen.
    gtk_widget_set_sensitive(add_item(app, "Services", [] {}), FALSE);
    add_separator(app);
    add_item(app, "Hide Quorv", [h] { h->set_all_visible(false); });
    add_item(app, "Hide Others", [h, label] {
        h->set_all_visible(false);
        if (GtkWindow* w = h->gtk_window(label)) gtk_widget_show(GTK_WIDGET(w));
    });
    add_item(app, "Show All", [h] { h->set_all_visible(true); });
    add_separator(app);
    add_item(app, "Quit Quorv", [h] { h->quit(0); });

    GtkWidget* file = add_submenu(bar, "File");
    add_item(file, "Close Window", [window] {
        if (GtkWindow* w = window()) gtk_window_close(w);
    });

    GtkWidget* edit = add_submenu(bar, "Edit");
    add_item(edit, "Copy", menu_event("copy"));
    add_item(edit, "Paste", menu_event("paste"));
    add_item(edit, "Cu_t", [h, label] { editing_command(*h, label, WEBKIT_EDITING_COMMAND_CUT); });
    add_separator(edit);
    add_item(edit, "Select _All",
             [h, label] { editing_command(*h, label, WEBKIT_EDITING_COMMAND_SELECT_ALL); });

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

    add_submenu(bar, "Help");
    return bar;
}

}  // namespace quorv::desktop::gtk
