// The program's window host entry points: each opens the window module on first use and calls its
// counterpart there (see desktop/window_module.hpp). Built into the program itself, ahead of the
// static libraries, so that their GTK side never becomes part of the program; hidden, so that the
// module's own calls bind to its real functions and never back to these.
#include "app/module_loader.hpp"
#include "desktop/gtk_clipboard.hpp"
#include "desktop/window_module.hpp"

namespace quorv::desktop {

namespace {

const Result<const WindowModule*>& window_module() {
    // Loaded once for the life of the process; later calls see the same table or the same error.
    static const Result<const WindowModule*> module =
        app::open_program_module<WindowModule>(kWindowModuleFile, kWindowModuleSymbol);
    return module;
}

}  // namespace

[[gnu::visibility("hidden")]] Result<std::unique_ptr<shell::WindowHost>> make_gtk_host(
    GtkHostOptions options) {
    const auto& module = window_module();
    if (!module) return module.error();
    return (*module)->make_host(std::move(options));
}

[[gnu::visibility("hidden")]] std::shared_ptr<platform::LocalClipboard> make_gtk_clipboard(
    shell::WindowHost& host) {
    // A host with windows is the module's (the module is loaded); a headless host has no clipboard.
    if (!host.native().has_windows()) return nullptr;
    const auto& module = window_module();
    return module ? (*module)->make_clipboard(host) : nullptr;
}

[[gnu::visibility("hidden")]] void install_window_services(shell::PluginRouter& router,
                                                           shell::WindowHost& host,
                                                           WindowServiceHooks hooks) {
    // The services are the GTK host's; a headless host gets none and never loads the module.
    if (!host.native().has_windows()) return;
    if (const auto& module = window_module()) (*module)->install_services(router, host, std::move(hooks));
}

[[gnu::visibility("hidden")]] void start_file_drag(shell::WindowHost& host, FileDragRequest request,
                                                   FileDragDone done) {
    // A host with windows is the module's, so a drag never loads the module by itself.
    if (!host.native().has_windows()) {
        done(make_error(std::string(kNoFileDragText)));
        return;
    }
    if (const auto& module = window_module()) {
        (*module)->start_drag(host, std::move(request), std::move(done));
        return;
    }
    done(make_error(std::string(kNoFileDragText)));
}

}  // namespace quorv::desktop
