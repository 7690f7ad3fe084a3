// Small text helpers around the SSH code: a key file's text normalised, the display name of a
// login key's source, and the recent output of a terminal as text.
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

// A login key's source: imported into the vault, or a key file path as the user wrote it.
struct ImportedKeySource {};
struct KeyFileSource {
    std::string path;
};
using LoginKeySource = std::variant<ImportedKeySource, KeyFileSource>;

// "the imported key", or the file's path trimmed with a leading "~" expanded to `home`.
std::string key_source_text(const LoginKeySource& source, const std::filesystem::path& home);
// The same with the user's home folder ($HOME).
std::string key_source_text(const LoginKeySource& source);

// The bytes of a terminal's output ring, oldest first, as text (invalid UTF-8 as U+FFFD).
std::string output_text(const std::deque<std::uint8_t>& ring);

// The last `lines` pieces (at least 1) of output_text split at LF, joined with LF.
std::string output_tail(const std::deque<std::uint8_t>& ring, std::size_t lines);

}  // namespace quorv::ssh::log
