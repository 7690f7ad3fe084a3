// Small text rules: file names made from user text, the WSL distribution list filter, the
// ordering key of tool versions, and clipboard text for servers that only take ASCII.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::text {

// Replaces each of < > : / \ | ? * ", every control character U+0000..U+001F and every
// character U+007F..U+009F by "_"; every other character stays (same number of characters).
std::string safe_file_name(std::string_view name);

// The same rule for terminal session log file names, with "." as the replacement.
std::string session_log_file_name(std::string_view name);

// One line of the WSL list output: white space and then NUL characters trimmed from both ends;
// nothing for an empty line or for "docker-desktop" / "docker-desktop-data" (ASCII case ignored).
std::optional<std::string> is_listed_wsl_distro(std::string_view line);

// The ordering key of a tool version: the numbers of the part before the first "-" (split at
// ".", anything that is not an unsigned decimal number counts as 0), then a release flag that
// is true when the text has no "-". Keys compare number list first, then the flag.
struct VersionSortKey {
    std::vector<std::uint64_t> numbers;
    bool release = false;

    auto operator<=>(const VersionSortKey&) const = default;
    bool operator==(const VersionSortKey&) const = default;
};
VersionSortKey version_sort_key(std::string_view version);

// Drops carriage returns and replaces every character above U+007F by "?".
std::string ascii_clipboard_text(std::string_view text);

// Whether a text that must stay on one line (a name written into a comment, a header or a file
// name) holds a control character (U+0000..U+001F, U+007F..U+009F) or a character that some
// reader takes as a line break (U+2028, U+2029; YAML also ends a line at U+0085).
bool breaks_one_line(std::string_view text);

// `text` for a message: the characters that `breaks_one_line` names written as "\n", "\r",
// "\t" or "\u{hex}", so the sentence shows the value and stays one line.
std::string shown_in_message(std::string_view text);

}  // namespace quorv::text
