// Timers of a page whose window is hidden. WebKitGTK aligns every timer of a hidden page to one
// second by default; the terminal widget parses its output in slices scheduled as timers, so a
// minimised window would parse one slice a second, hold the flow of every terminal meanwhile and
// leave the backlog to the moment it is shown again. The application's page keeps its timers.
#pragma once

#include <webkit2/webkit2.h>

namespace quorv::desktop {

// Switches off WebKit's timer throttling of hidden pages in `settings` (a web view's). False when
// this WebKit has no such setting (nothing changes then).
bool keep_timers_when_hidden(WebKitSettings* settings);

}  // namespace quorv::desktop
