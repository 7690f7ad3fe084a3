// Text that a Windows console program printed: UTF-16 little-endian (with or without its byte
// order mark) or UTF-8, told apart by the bytes themselves.
#pragma once

#include <string>
#include <string_view>

namespace quorv::wsl {

// UTF-16LE when the bytes start with FF FE or when at least half of the 16-bit units have a zero
// high byte; UTF-8 otherwise (and for 0 or 1 byte). Invalid sequences become U+FFFD, leading
// U+FEFF characters are dropped and CR LF becomes LF.
std::string decode_console_output(std::string_view bytes);

}  // namespace quorv::wsl
