// Drags between a GTK window and other programs: files dragged out of a window (file_drag.hpp)
// and files dropped onto a window's web view, which the page learns of through the host's
// on_file_drag handler (the web view's own handling of such drops, which would open the file in
// place of the page, is kept out).
#pragma once

#include <string>

#include "desktop/gtk_host_impl.hpp"

namespace quorv::desktop::gtk {

// Follows file drags over `view`, the web view of window `label`.
void watch_file_drops(GtkHost& host, const std::string& label, GtkWidget* view);

}  // namespace quorv::desktop::gtk
