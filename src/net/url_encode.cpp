/*
 * Percent-encodes text byte by byte and joins encoded names and values to a path. The path passed
 * to make_target is copied through unchanged, so its segments have to go through
 * encode_path_segment first.
 */
#include "net/url_encode.hpp"

namespace quorv::net {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    // The high four bits come first: "/" is 0x2F, giving "2" then "F".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string encode_path_segment(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    const bool only_dots = !word.empty() && word.find_first_not_of('.') == std::string_view::npos;
    for (char ch : word) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (!only_dots && (unreserved(c) || c == ':' || c == '@')) {
            out.push_back(ch);
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string encode_query_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out.push_back(ch);
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string make_target(std::string path, const QueryParams& query) {
    // Only the first pair gets "?": "/a" with (x, 1) and (y, "b c") becomes "/a?x=1&y=b%20c".
    char separator = '?';
    for (const auto& [name, value] : query) {
        path.push_back(separator);
        path += encode_query_value(name);
        path.push_back('=');
        path += encode_query_value(value);
        separator = '&';
    }
    return path;
}

}  // namespace quorv::net
