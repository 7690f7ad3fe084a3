// The window host as the rest of the program sees it: every window it opens is bound to its
// label. The page address of a new window carries the window's label and the key that the
// server gave that label, so the page in a window the shell opened holds its label for sure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/window_host.hpp"

namespace quorv::shell {

// The key of a window label (Server::window_key).
using WindowKeyFn = std::function<std::string(std::string_view label)>;

// "URL&window=LABEL&window_key=KEY" ("?" when `url` has no query yet); `url` alone when the key
// is empty.
std::string bound_window_url(std::string_view url, std::string_view label, std::string_view key);

std::unique_ptr<WindowHost> bind_window_labels(std::unique_ptr<WindowHost> host, WindowKeyFn key_for);

}  // namespace quorv::shell
