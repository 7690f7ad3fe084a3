#include "vnc/last_clipboard.hpp"

#include "vnc/rfb/cut_text.hpp"

namespace quorv::vnc {

bool LastClipboard::from_server(std::string text) {
    if (last_ == text) return false;
    last_ = std::move(text);
    return true;
}

std::optional<std::string> LastClipboard::from_panel(std::string_view text) {
    if (last_ == text) return std::nullopt;
    std::string ascii = rfb::clipboard_text_to_ascii(text);
    if (ascii.empty() || last_ == ascii) return std::nullopt;
    last_ = ascii;
    return ascii;
}

}  // namespace quorv::vnc
