// Reading what the Passbolt client prints: the listing as entry records, the password of one
// entry, the version word, entry ids, and its error output as one short sentence. Pure text work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "pwmanager/config_records.hpp"

namespace quorv::pwmanager {

// The entries of a listing in name order (lower-cased, stable), or the listing message.
Result<std::vector<PassboltEntry>> parse_list_output(std::string_view bytes);
// The password of one entry, unchanged, or one of the entry messages.
Result<crypto::SecretBytes> parse_secret_output(std::string_view bytes);
// The canonical form of a hyphenated UUID, or "Passbolt: '…' is not a Passbolt entry id".
Result<std::string> parse_entry_id(std::string_view text);
// Trimmed, cleaned of control characters and cut to `max_chars` plus "…"; nothing when empty.
std::optional<std::string> clean_entry_text(const std::optional<std::string>& value, std::size_t max_chars);
// The version word of "passbolt version v0.4.2" (or of a bare version), at most 40 characters.
std::optional<std::string> parse_cli_version(std::string_view bytes);

}  // namespace quorv::pwmanager
