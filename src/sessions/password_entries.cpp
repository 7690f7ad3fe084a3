/*
 * Narrows a password-manager listing to the entries whose name, username or uri contains the
 * search text, keeping their order.
 */
#include "sessions/password_entries.hpp"

#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::sessions {

namespace {

// The query must already be lower-cased, since only the field is folded here.
bool contains(std::string_view field, const std::string& query) {
    return text::lower_case(field).find(query) != std::string::npos;
}

bool matches(const PasswordEntry& entry, const std::string& query) {
    if (contains(entry.name, query)) return true;
    if (entry.username && contains(*entry.username, query)) return true;
    return entry.uri && contains(*entry.uri, query);
}

}  // namespace

std::vector<PasswordEntry> filter_password_entries(const std::vector<PasswordEntry>& listing,
                                                   std::optional<std::string_view> query) {
    std::optional<std::string> needle;
    if (query) {
        const std::string_view trimmed = text::trim_white_space(*query);
        // A blank query leaves the needle unset, which lets every entry through.
        if (!trimmed.empty()) needle = text::lower_case(trimmed);
    }
    std::vector<PasswordEntry> out;
    for (const auto& entry : listing) {
        // Tested before adding, so the scan ends once 500 entries are kept.
        if (out.size() == kPasswordEntryLimit) break;
        if (!needle || matches(entry, *needle)) out.push_back(entry);
    }
    return out;
}

}  // namespace quorv::sessions
