// Full screen for the main window, as a remote desktop asks for it: switching on remembers whether
// the window was maximised (and un-maximises it first); switching off maximises it again when it
// was, at most once per remembered state. The flag is the caller's (one per process).
#pragma once

#include <atomic>

#include "core/result.hpp"
#include "desktop/window_labels.hpp"
#include "shell/window_host.hpp"

namespace quorv::desktop {

// "no main window" when the host has no window labelled "main"; otherwise the host's error of the
// first window operation that fails (the later steps are then not carried out).
Status switch_main_fullscreen(shell::WindowHost& host, std::atomic<bool>& was_maximized, bool on);

}  // namespace quorv::desktop
