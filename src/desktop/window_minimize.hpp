// Minimising a window and saying whether it happened: the window manager carries a minimise out,
// or ignores it (there may be none, or one that keeps such windows up), and GTK only asks.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <string>

#include "dispatch/call.hpp"

namespace quorv::desktop::gtk {

// How long the window manager may take to minimise a window on a loaded machine.
inline constexpr std::chrono::seconds kMinimizeWait{10};

// On the event loop: asks for `window` (labelled `label`) to be minimised and answers `responder`
// once GTK reports it minimised (at once when it already is). When that has not happened within
// `wait`, or the window goes first, the answer is a sentence saying so, and the log says why.
void minimize_and_confirm(GtkWindow* window, std::string label, dispatch::CallResponder responder,
                          std::chrono::milliseconds wait = kMinimizeWait);

}  // namespace quorv::desktop::gtk
