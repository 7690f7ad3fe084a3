/*
 * Finds a header by a linear scan, comparing names with only ASCII letters folded. Repeated fields
 * are not joined: the first match wins.
 */
#include "net/http_header.hpp"

namespace quorv::net {

namespace {

char header_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool header_names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (header_lower(a[i]) != header_lower(b[i])) return false;
    return true;
}

}  // namespace

std::optional<std::string> find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& h : headers)
        if (header_names_equal(h.name, name)) return h.value;
    // Distinct from a field that is present but empty, which yields an empty string.
    return std::nullopt;
}

}  // namespace quorv::net
