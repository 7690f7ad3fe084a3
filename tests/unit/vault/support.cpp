/*
 * Builds the unlocked manager that the vault tests work on and wraps its coroutines in plain
 * blocking calls. The constructor empties the trace log first, so captured lines belong to the
 * current test, then gives the manager the fixture's identity. A restarted manager gets the same
 * identity, directory and clock, which lets it open what the earlier one wrote.
 */
#include "support.hpp"

#include "crypto/random.hpp"

namespace quorv::vault::testing {

crypto::SecretBytes bytes_of(std::string_view text) {
    return crypto::SecretBytes::copy_of(text);
}

IdentityMaterial IdentityMaterial::random() {
    IdentityMaterial m;
    crypto::fill_random(m.kek);
    crypto::fill_random(m.secret);
    m.user_uuid = crypto::random_uuid_v4();
    return m;
}

void IdentityMaterial::unlock(VaultManager& manager) const {
    manager.set_user_uuid(user_uuid);
    manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                              crypto::Shielded::from_key_bytes(secret));
}

VaultTest::VaultTest() {
    LogCapture::get("trace").clear();
    manager = std::make_unique<VaultManager>(home.data_dir(), clock);
    identity.unlock(*manager);
}

VaultTest::~VaultTest() {
    manager.reset();
}

std::unique_ptr<VaultManager> VaultTest::restart() {
    auto fresh = std::make_unique<VaultManager>(home.data_dir(), clock);
    identity.unlock(*fresh);
    return fresh;
}

std::string VaultTest::make_vault(std::string name) {
    auto info = run(manager->create_vault(std::move(name), VaultType{vault_type::Private{}}));
    EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.message());
    return info.ok() ? info->id : std::string();
}

std::string VaultTest::read_text(const std::string& vault_id, const std::string& id) {
    auto payload = run(manager->read_secret(vault_id, id));
    // The error comes back in angle brackets, so a failed comparison in a test shows the reason.
    if (!payload) return "<" + payload.message() + ">";
    return std::string(payload->view());
}

}  // namespace quorv::vault::testing
