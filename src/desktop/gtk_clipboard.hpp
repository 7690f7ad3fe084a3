// The desktop clipboard through GTK: every call runs on the window host's event loop (the caller's
// thread waits for its answer). Files go out as "text/uri-list" (and the file managers'
// "x-special/gnome-copied-files") and come in from "text/uri-list".
#pragma once

#include <memory>

#include "platform/local_clipboard.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

// `host` must be the GTK host and outlive the clipboard's use.
std::shared_ptr<platform::LocalClipboard> make_gtk_clipboard(shell::WindowHost& host);

}  // namespace quorv::desktop
