// Password-manager listings and the search that narrows them for the front end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::sessions {

struct PasswordEntry {
    std::string id;
    std::string name;
    std::optional<std::string> username;
    std::optional<std::string> uri;
    std::optional<std::string> folder_id;

    bool operator==(const PasswordEntry&) const = default;
};

inline constexpr std::size_t kPasswordEntryLimit = 500;

// The entries that match `query`, in listing order, at most kPasswordEntryLimit. The query is trimmed
// of white space and lower-cased (full Unicode mapping); none or blank matches every entry. An entry
// matches when the query occurs in its lower-cased name, username or uri (never its ids).
std::vector<PasswordEntry> filter_password_entries(const std::vector<PasswordEntry>& listing,
                                                   std::optional<std::string_view> query);

}  // namespace quorv::sessions
