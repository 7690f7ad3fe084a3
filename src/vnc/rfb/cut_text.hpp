// Clipboard text between the desktop (UTF-8) and an RFB server (ISO 8859-1 bytes).
#pragma once

#include <string>
#include <string_view>

namespace quorv::vnc::rfb {

// The text for the server: carriage returns dropped, every character from U+0080 up (and every byte
// that is not valid UTF-8) becomes "?", every other character stays one byte.
std::string clipboard_text_to_ascii(std::string_view utf8);

// Server clipboard bytes (ISO 8859-1) as UTF-8: bytes below 0x80 stay, the others become the
// two-byte forms of U+0080 to U+00FF.
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace quorv::vnc::rfb
