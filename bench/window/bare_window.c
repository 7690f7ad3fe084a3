/* The reference of the window benchmarks: a bare WebKitGTK window (GTK 3, WebKitGTK 4.1, the
 * libraries the application's window uses) showing a page of one line of text, so that its
 * first paint can be seen from outside. By default every WebKit setting is left as it is; the
 * options apply one setting each, to measure what it does to a window with nothing in it.
 *   bare_window [--size WxH] [--accel never|always|on-demand] [--cache-model viewer|document-browser|browser]
 *               [--no-media] [--memory-limit MB] [--url URL]
 */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* A bare # in a data: URL would start the fragment and cut the page short, so the colours spell it
   %23: %230a0a0a reads as #0a0a0a. */
static const char* kPage =
    "data:text/html,<!doctype html><html><body style='margin:0;background:%230a0a0a;color:%23e0e0e0;"
    "font:16px sans-serif'><p style='padding:40px'>Bare WebKitGTK window</p></body></html>";

/* Ends the main loop, so that gtk_main() returns in main; FALSE lets GTK's default handling go on
   and destroy the window. */
static gboolean on_delete(GtkWidget* w, GdkEvent* e, gpointer data) {
    (void)w;
    (void)e;
    (void)data;
    gtk_main_quit();
    return FALSE;
}

int main(int argc, char** argv) {
    int width = 1280, height = 800;
    const char* accel = NULL;
    const char* cache = NULL;
    const char* url = kPage;
    gboolean no_media = FALSE;
    int memory_limit = 0;
    /* An option that takes a value matches only when another argument follows, so a trailing
       --size ends in the unknown-option branch with exit code 2. */
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--size") == 0 && v) {
            /* Whatever does not parse keeps its default: "1024" alone gives 1024x800. */
            sscanf(v, "%dx%d", &width, &height);
            ++i;
        } else if (strcmp(a, "--accel") == 0 && v) {
            accel = v;
            ++i;
        } else if (strcmp(a, "--cache-model") == 0 && v) {
            cache = v;
            ++i;
        } else if (strcmp(a, "--memory-limit") == 0 && v) {
            /* Text that is not a number gives 0, which counts below as no limit asked for. */
            memory_limit = atoi(v);
            ++i;
        } else if (strcmp(a, "--url") == 0 && v) {
            url = v;
            ++i;
        } else if (strcmp(a, "--no-media") == 0) {
            no_media = TRUE;
        } else {
            fprintf(stderr, "unknown option %s\n", a);
            return 2;
        }
    }
    /* Runs after the loop above, so GTK's own command-line options are refused there as unknown. */
    gtk_init(&argc, &argv);

    WebKitWebContext* context;
    if (memory_limit > 0) {
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, (guint)memory_limit);
        /* The memory pressure settings can only be given while the context is constructed, hence
           g_object_new here; the property holds its own copy, so ours is freed right after. */
        context = g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, NULL);
        webkit_memory_pressure_settings_free(pressure);
    } else {
        context = webkit_web_context_new();
    }
    if (cache) {
        /* Any other name, "browser" or a misspelt one, selects the web browser model. */
        webkit_web_context_set_cache_model(
            context, strcmp(cache, "viewer") == 0             ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                     : strcmp(cache, "document-browser") == 0 ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                              : WEBKIT_CACHE_MODEL_WEB_BROWSER);
    }
    /* A view's context is fixed at its creation, so the context has to be configured before this. */
    GtkWidget* view = webkit_web_view_new_with_context(context);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    if (accel) {
        /* Any value but "never" and "on-demand" leaves ALWAYS in place. */
        WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        if (strcmp(accel, "never") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        if (strcmp(accel, "on-demand") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
        webkit_settings_set_hardware_acceleration_policy(settings, policy);
    }
    if (no_media) {
        webkit_settings_set_enable_media(settings, FALSE);
        webkit_settings_set_enable_webaudio(settings, FALSE);
        webkit_settings_set_enable_media_stream(settings, FALSE);
        webkit_settings_set_enable_mediasource(settings, FALSE);
    }
    /* Channels run from 0 to 1: 0x0a / 255 is about 0.039, the page's own background, so the view
       is not white before the page paints. */
    const GdkRGBA background = {0x0a / 255.0, 0x0a / 255.0, 0x0a / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
    /* Only starts the load; it proceeds once gtk_main() runs the loop. */
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
