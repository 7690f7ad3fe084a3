/*
 * Reduces sync addresses to a comparable text and uses it to group vaults that point at the same
 * database. find_duplicates compares entries pairwise through same_sync_url, which normalises both
 * sides on each call.
 */
#include "vault/sync_url.hpp"

#include <array>

namespace quorv::vault {

namespace {
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}
}  // namespace

std::string normalize_sync_url(std::string_view url) {
    std::string_view s = trim(url);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view scheme : {"libsql://", "https://", "http://", "wss://", "ws://"}) {
        if (out.compare(0, scheme.size(), scheme) == 0) {
            out.erase(0, scheme.size());
            break;
        }
    }
    return out;
}

bool same_sync_url(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // A missing or blank address matches nothing, not even itself, so vaults without one never
    // form a group.
    if (!a || !b || trim(*a).empty()) return false;
    return normalize_sync_url(*a) == normalize_sync_url(*b);
}

std::vector<std::vector<std::string>> find_duplicates(const std::vector<StoredVaultRef>& vaults) {
    std::vector<std::vector<std::string>> groups;
    for (std::size_t i = 0; i < vaults.size(); ++i) {
        bool grouped = false;
        // An earlier match means this entry is already in that group: for addresses x, y, x the
        // third is skipped.
        for (std::size_t j = 0; j < i && !grouped; ++j)
            grouped = same_sync_url(vaults[j].sync_url, vaults[i].sync_url);
        if (grouped) continue;
        std::vector<std::string> group;
        for (std::size_t e = i; e < vaults.size(); ++e)
            if (same_sync_url(vaults[e].sync_url, vaults[i].sync_url)) group.push_back(vaults[e].id);
        if (group.size() >= 2) groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace quorv::vault
