#include "desktop/x_tray.hpp"

#include <X11/Xlib.h>

#include <string>

namespace quorv::desktop::gtk {

bool x_tray_present() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    const bool owned = XGetSelectionOwner(display, atom) != None;
    XCloseDisplay(display);
    return owned;
}

}  // namespace quorv::desktop::gtk
