// Lengths a user could mean for the names and ids entered into the store: what is typed in a
// name, host or user name field, and the ids the program makes itself. A longer value is refused
// with a sentence where it is entered (creating or renaming); values read from disk or arriving by
// sync are never refused, and secret values, notes and stored configuration texts have no limit.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace quorv::vault {

// Names of vaults, items, sessions and folders.
inline constexpr std::size_t kMaxNameChars = 256;
// Host names (a DNS name has at most 253 characters; an address or alias fits too).
inline constexpr std::size_t kMaxHostChars = 255;
// User names (logins, domain\user, user@realm).
inline constexpr std::size_t kMaxUserNameChars = 256;
// Ids of records, vaults, folders and sessions (the program's own are 36-character UUIDs).
inline constexpr std::size_t kMaxIdChars = 128;

// The number of characters (UTF-8 code points; a stray byte counts as one) in `text`.
std::size_t char_count(std::string_view text);

// Nothing, or "{what} is too long: at most {limit} characters" (`what` starts with a capital,
// e.g. "Folder name").
Status check_length(std::string_view what, std::string_view value, std::size_t limit);

}  // namespace quorv::vault
