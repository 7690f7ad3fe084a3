#include "ssh/keys/passphrase_store.hpp"

#include "identity/errors.hpp"
#include "identity/keychain.hpp"
#include "logging/log.hpp"

namespace quorv::ssh::keys {

namespace {
constexpr std::string_view kTarget = "quorv_lib::ssh::userauth::keychain";
}

std::optional<std::string> keychain_key_passphrase(identity::Keychain& keychain, std::string_view account) {
    return keychain.ssh_passphrase(account);
}

void keychain_store_key_passphrase(identity::Keychain& keychain, std::string_view account,
                                   std::string_view passphrase) {
    Status stored = keychain.save_ssh_passphrase(account, passphrase);
    if (stored || identity::errors::is(stored.error(), identity::errors::IdentityCode::no_keychain)) return;
    QLOG_WARN(kTarget, "UseKeychain: could not store the passphrase: {}", stored.message());
}

}  // namespace quorv::ssh::keys
