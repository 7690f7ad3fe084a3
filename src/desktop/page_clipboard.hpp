// The clipboard of a browser page (`--headless`): the back end has no desktop clipboard, so a remote
// session's copied text goes to the page, which puts it on its browser's clipboard, and the page
// hands over its browser's clipboard text when the user turns to a remote desktop. Files cannot
// cross a browser's clipboard.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "platform/local_clipboard.hpp"

namespace quorv::desktop {

// The most text one copy may carry either way (a remote desktop's clipboard message is capped
// alike).
inline constexpr std::size_t kPageClipboardLimit = 1024 * 1024;

// `send` delivers text to the page; its failure (no page connected) is the write's failure.
std::shared_ptr<platform::LocalClipboard> make_page_clipboard(std::function<Status(std::string_view)> send);

}  // namespace quorv::desktop
