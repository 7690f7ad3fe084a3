// Whether the X server has a tray that embeds icons, asked on a connection of its own (Xlib's
// names stay in its source file, which compiles apart from the others: its macros clash with ours).
#pragma once

namespace quorv::desktop::gtk {

// An X tray owns its screen's "_NET_SYSTEM_TRAY_S<n>" selection. False without an X display.
bool x_tray_present();

}  // namespace quorv::desktop::gtk
