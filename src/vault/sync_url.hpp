// Comparing sync addresses: two vaults name the same remote database when their addresses agree
// after trimming, dropping trailing "/", lower-casing and dropping one leading scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/vault_records.hpp"

namespace quorv::vault {

std::string normalize_sync_url(std::string_view url);
// True only when both are present, `a` is not blank, and both normalise to the same text.
bool same_sync_url(const std::optional<std::string>& a, const std::optional<std::string>& b);
// Groups of at least two user vault ids whose sync addresses name the same database, in the order
// of their first entries.
std::vector<std::vector<std::string>> find_duplicates(const std::vector<StoredVaultRef>& vaults);

}  // namespace quorv::vault
