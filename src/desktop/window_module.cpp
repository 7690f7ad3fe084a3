// The exported table of the window module (see window_module.hpp).
#include "desktop/window_module.hpp"

#include "desktop/gtk_clipboard.hpp"

namespace {

const quorv::desktop::WindowModule kModule{
    .make_host = &quorv::desktop::make_gtk_host,
    .make_clipboard = &quorv::desktop::make_gtk_clipboard,
    .install_services = &quorv::desktop::install_window_services,
    .start_drag = &quorv::desktop::start_file_drag,
};

}  // namespace

// C linkage keeps the name unmangled, so a lookup by kWindowModuleSymbol finds it. The table is
// static, so the pointer holds while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const quorv::desktop::WindowModule* quorv_window_module() {
    return &kModule;
}
