/*
 * Small rules that turn user or tool text into file names, sort keys, clipboard text and message
 * text, keeping no state between calls. The file name, clipboard and one-line rules step through
 * their input with code_point_at, which gives U+FFFD and length 1 for an invalid byte, so their
 * loops advance on any input. Both file name functions share one loop and differ only in the
 * replacement. breaks_one_line and shown_in_message share one test, so the second escapes exactly
 * the characters the first reports.
 */
#include "text/rules.hpp"

#include <charconv>

#include "text/utf8.hpp"

namespace quorv::text {

namespace {

bool is_unsafe_in_file_name(char32_t c) {
    switch (c) {
        case U'<':
        case U'>':
        case U':':
        case U'/':
        case U'\\':
        case U'|':
        case U'?':
        case U'*':
        case U'"':
            return true;
        default:
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// An invalid byte reads as U+FFFD, which is not in the unsafe set, so it is copied as it stands. A
// two-byte control such as U+0085 shrinks to the single replacement byte.
std::string replace_unsafe(std::string_view name, char replacement) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        auto cp = code_point_at(name, pos);
        if (is_unsafe_in_file_name(cp.value)) {
            out += replacement;
        } else {
            out.append(name.substr(pos, cp.length));
        }
        pos += cp.length;
    }
    return out;
}

// Only `a` is folded, so `lower` must already be in lower case or its capitals never match.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// The plus sign is removed first because from_chars does not accept one: "+12" gives 12. The whole
// piece must be used up, so "12a" gives 0, as does a number too large for 64 bits.
std::uint64_t version_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    return replace_unsafe(name, '_');
}

std::string session_log_file_name(std::string_view name) {
    return replace_unsafe(name, '.');
}

std::optional<std::string> is_listed_wsl_distro(std::string_view line) {
    auto name = trim_white_space(line);
    while (!name.empty() && name.front() == '\0') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    if (equals_ascii_ignoring_case(name, "docker-desktop") ||
        equals_ascii_ignoring_case(name, "docker-desktop-data"))
        return std::nullopt;
    return std::string(name);
}

// "1.10.0-rc.1" gives {1, 10, 0} with release false, which sorts below "1.10.0" because false is
// less than true. A shorter list sorts before a longer one it begins, so "1.10" comes before
// "1.10.0". The list is never empty: an empty text gives {0}.
VersionSortKey version_sort_key(std::string_view version) {
    VersionSortKey key;
    auto dash = version.find('-');
    key.release = dash == std::string_view::npos;
    auto numbers = version.substr(0, dash);
    while (true) {
        auto dot = numbers.find('.');
        key.numbers.push_back(version_number(numbers.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        numbers.remove_prefix(dot + 1);
    }
    return key;
}

std::string ascii_clipboard_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto cp = code_point_at(text, pos);
        if (cp.value == U'\r') {
        } else if (cp.value > 0x7F) {
            // An invalid byte arrives here too, as U+FFFD, and gives one "?" per byte.
            out += '?';
        } else {
            out += static_cast<char>(cp.value);
        }
        pos += cp.length;
    }
    return out;
}

namespace {

bool ends_a_line(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool breaks_one_line(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = code_point_at(text, pos);
        if (ends_a_line(cp.value)) return true;
        pos += cp.length;
    }
    return false;
}

std::string shown_in_message(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = code_point_at(text, pos);
        if (!ends_a_line(cp.value)) {
            out.append(text.substr(pos, cp.length));
        } else if (cp.value == U'\n') {
            out += "\\n";
        } else if (cp.value == U'\r') {
            out += "\\r";
        } else if (cp.value == U'\t') {
            out += "\\t";
        } else {
            std::string hex;
            for (char32_t v = cp.value; v != 0 || hex.empty(); v >>= 4)
                hex.insert(hex.begin(), kHex[v & 0xF]);
            out += "\\u{" + hex + "}";
        }
        pos += cp.length;
    }
    return out;
}

}  // namespace quorv::text
