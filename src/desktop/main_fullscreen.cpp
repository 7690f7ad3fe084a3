/*
 * Switches the main window in and out of full screen, carrying the maximised state from one call
 * to the next in the caller's flag.
 */
#include "desktop/main_fullscreen.hpp"

namespace quorv::desktop {

Status switch_main_fullscreen(shell::WindowHost& host, std::atomic<bool>& was_maximized, bool on) {
    if (!host.window_exists(kMainWindow)) return make_error("no main window");
    if (on) {
        QUORV_TRY(bool maximized, host.is_maximized(kMainWindow));
        was_maximized.store(maximized);
        if (maximized) QUORV_CHECK(host.set_maximized(kMainWindow, false));
        return host.set_fullscreen(kMainWindow, true);
    }
    QUORV_CHECK(host.set_fullscreen(kMainWindow, false));
    // Reached only when full screen was left: a failure above returns early and keeps the flag for
    // the next attempt.
    if (was_maximized.exchange(false)) return host.set_maximized(kMainWindow, true);
    return ok_status();
}

}  // namespace quorv::desktop
