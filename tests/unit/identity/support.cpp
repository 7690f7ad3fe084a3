/*
 * Builds a vault state over a temporary directory and fake platform services, and rebuilds it on
 * restart. The directory, the key store and the derivation count belong to the fixture and so
 * outlive each state, while everything held only in memory is lost. The file helpers read what is
 * on disk, not the live state.
 */
#include "support.hpp"

#include "records/records.hpp"

namespace quorv::identity::test {

crypto::Argon2idParams fast_kdf() {
    return crypto::Argon2idParams{256, 1, 4, 32};
}

Fixture::Fixture() {
    LogCapture::get();
    restart();
}

void Fixture::restart() {
    // The old state is destroyed before the new one is built, so two never share the directory.
    vault.reset();
    IdentityOptions options;
    options.kdf = fast_kdf();
    // The shared pointers are captured, not their contents: the count runs on across restarts, and
    // a hook set later still takes effect.
    options.on_password_key_derivation = [count = derivations, hook = derivation_hook] {
        ++*count;
        if (*hook) (*hook)();
    };
    vault = std::make_unique<runtime::Mutex<VaultState>>(
        home.data_dir(), platform::Services{keystore, authenticator, hello}, std::move(options));
}

VaultState& Fixture::state() {
    auto guard = vault->try_lock();
    return **guard;
}

std::string Fixture::identity_text() const {
    return quorv::test::read_file(dir() / "vault_identity.json");
}

StoredIdentity Fixture::stored() const {
    return *records::from_json<StoredIdentity>(identity_text());
}

}  // namespace quorv::identity::test
