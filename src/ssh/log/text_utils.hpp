// Small text helpers around the SSH code: a key file's text normalised and the recent output of a
// terminal as text. (The display name of a login key's source is keys::key_source_name.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::ssh::log {

// BOM dropped, lines split at LF with trailing white space (CR included) removed, leading and
// trailing blank lines dropped, leading white space removed, joined with LF plus one final LF.
// An empty or blank text gives "\n".
std::string read_text_lines(std::string_view text);

// Whether a PuTTY Pageant agent window is running. There is none on this platform: false.
bool pageant_running() noexcept;

// The bytes of a terminal's output ring, oldest first, as text (invalid UTF-8 as U+FFFD).
std::string output_text(const std::deque<std::uint8_t>& ring);

// The last `lines` pieces (at least 1) of output_text split at LF, joined with LF.
std::string output_tail(const std::deque<std::uint8_t>& ring, std::size_t lines);

}  // namespace quorv::ssh::log
