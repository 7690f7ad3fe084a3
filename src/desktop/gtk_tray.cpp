// The tray icon. AppIndicator reports no clicks on the icon itself: its menu opens on a
// click, and a middle click activates "Show" (the secondary target), so the left-click
// "show the main window" of other desktops is reached through the menu.
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <string>
#include <system_error>

#include "desktop/gtk_host_impl.hpp"
#include "desktop/tray_icon.hpp"
#include "desktop/x_tray.hpp"

namespace quorv::desktop::gtk {

namespace {

// This is both the file's stem and the name given to AppIndicator, which looks for quorv-tray in
// the folder where write_icon puts quorv-tray.png; the two must agree.
constexpr const char* kIconName = "quorv-tray";

// Checks the embedded image by a trial decode whose result is thrown away. Anything other than 32
// by 32 pixels with an alpha channel counts as a failure, and so does a null from program_icon.
bool icon_decodes() {
    GdkPixbuf* pixbuf = program_icon();
    const bool ok = pixbuf && gdk_pixbuf_get_width(pixbuf) == 32 && gdk_pixbuf_get_height(pixbuf) == 32 &&
                    gdk_pixbuf_get_has_alpha(pixbuf);
    if (pixbuf) g_object_unref(pixbuf);
    return ok;
}

Status write_icon(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error code is not examined: when the folder cannot be made, the stream below fails to
    // open and the check on it reports the failure. A folder that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    auto png = tray_icon_png();
    std::ofstream out(dir / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return make_error("Cannot write the tray icon into " + dir.string() + ".");
    return ok_status();
}

// A status-notifier host (a panel that shows indicator icons) has registered with the watcher.
bool status_notifier_host_registered() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    constexpr int kAnswerMs = 1000;
    // NO_AUTO_START keeps the question from launching a watcher, so an absent one gives an error
    // and the answer is false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        if (error) g_error_free(error);
        return false;
    }
    GVariant* value = nullptr;
    // A property Get wraps its result in a variant. Unpacking it yields a new reference in value,
    // which is released separately from the reply.
    g_variant_get(reply, "(v)", &value);
    const bool registered =
        value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

}  // namespace

bool GtkHost::tray_host_present() const {
    return status_notifier_host_registered() || x_tray_present();
}

GdkPixbuf* program_icon() {
    auto png = tray_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf, so an extra reference is taken before the loader goes; the
    // caller must release it, as icon_decodes does.
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

Result<std::unique_ptr<Tray>> Tray::create(GtkHost& host, const std::filesystem::path& icon_dir) {
    if (!icon_decodes()) return make_error("failed to load tray icon");
    // AppIndicator takes its image by name from a folder; the embedded image is put there.
    if (auto written = write_icon(icon_dir); !written) return std::move(written).error();

    std::unique_ptr<Tray> tray(new Tray());
    GtkHost* h = &host;
    // The handler is looked up at click time, so one installed after the tray was made still gets
    // the event. Keeping the bare id pointer works because both ids are string literals.
    auto tray_event = [h](const char* id) {
        return [h, id] {
            if (h->handlers().on_tray_menu_event) h->handlers().on_tray_menu_event(id);
        };
    };

    tray->menu_ = gtk_menu_new();
    // A new menu starts with a floating reference; sinking it gives the tray a reference of its
    // own, which the destructor drops.
    g_object_ref_sink(tray->menu_);
    GtkWidget* show = gtk_menu_item_new_with_label("Show");
    connect_action(show, "activate", tray_event("show"));
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), gtk_separator_menu_item_new());
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    connect_action(quit, "activate", tray_event("quit"));
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), quit);
    gtk_widget_show_all(tray->menu_);

    std::string dir = icon_dir.string();
    AppIndicator* indicator = app_indicator_new_with_path(
        "com.quorv.app", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
    if (!indicator) return make_error("The tray icon could not be created.");
    tray->indicator_ = G_OBJECT(indicator);
    app_indicator_set_title(indicator, "Quorv");
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    app_indicator_set_secondary_activate_target(indicator, show);
    // An indicator starts passive, that is hidden, so this comes last, once the title, the menu
    // and the middle-click target are in place.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

}  // namespace quorv::desktop::gtk
