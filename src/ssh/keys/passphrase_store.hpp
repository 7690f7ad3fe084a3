// Key passphrases kept in the operating system's credential store (service "Quorv SSH key
// passphrase") for hosts whose configuration sets UseKeychain: the login reads one before it
// asks, and writes the one the user typed once it opened the key. Both sides use the same
// account text for a key. A store that is not there is the same as an empty one, silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::identity {
class Keychain;
}

namespace quorv::ssh::keys {

// The passphrase stored for `account`; nothing when none is stored or the store cannot be used.
// Blocks (the credential store's call): run it off the connection's strand.
std::optional<std::string> keychain_key_passphrase(identity::Keychain& keychain, std::string_view account);

// Stores `passphrase` for `account`, replacing an earlier one. Never fails towards the caller:
// without a credential store nothing happens and nothing is logged; a write the store refuses is
// logged as a warning ("UseKeychain: could not store the passphrase: ..."). Blocks.
void keychain_store_key_passphrase(identity::Keychain& keychain, std::string_view account,
                                   std::string_view passphrase);

}  // namespace quorv::ssh::keys
