// The backup key of a locked identity whose key store copy is gone: it opens the identity as it
// is (same user id, salt and vaults) and puts the copy back; any other key changes nothing.
#include <gtest/gtest.h>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "identity/identity_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;

struct Made {
    std::string user_id;
    std::string backup_key;
    std::string vault_id;
};

// An identity with a user vault holding one record, then a restart without the key store copy.
// Without a password the identity is an imported one (no sealed key of its own), which nothing
// but the key store copy or the backup key opens.
Made locked_without_key_store_copy(Fixture& f, const std::string& password) {
    Made m;
    if (password.empty()) {
        std::vector<std::uint8_t> key(32);
        crypto::fill_random(key);
        m.user_id = *f.run(f.identity().import_identity(crypto::base64_encode(key)));
    } else {
        m.user_id = *f.run(f.identity().create_identity(password));
    }
    m.backup_key = *f.identity().export_identity();
    auto info = f.run(f.manager().create_vault("Work", vault::VaultType{vault::vault_type::Private{}}));
    EXPECT_TRUE(info.ok());
    m.vault_id = info->id;
    EXPECT_TRUE(
        f.run(f.manager().put_secret(m.vault_id, "r1", "db password", vault::SecretCategory::Kind::password,
                                     crypto::SecretBytes::copy_of(std::string_view("s3cret"))))
            .ok());
    EXPECT_TRUE(f.keystore->remove("quorv-vault", m.user_id) == std::nullopt);
    f.restart();
    EXPECT_FALSE(f.run(f.identity().auto_unlock()).ok());
    EXPECT_FALSE(f.identity().unlocked());
    return m;
}

std::string read_record(Fixture& f, const Made& m) {
    auto payload = f.run(f.manager().read_secret(m.vault_id, "r1"));
    return payload ? std::string(payload->view()) : "<" + payload.message() + ">";
}

class RestoreLockedIdentity : public ::testing::TestWithParam<const char*> {};

TEST_P(RestoreLockedIdentity, TheBackupKeyOpensItAsItIsAndTheNextStartUnlocksByItself) {
    Fixture f;
    const Made m = locked_without_key_store_copy(f, GetParam());
    const std::string file_before = f.identity_text();

    auto restored = f.run(f.identity().import_identity(m.backup_key));
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(*restored, m.user_id);
    EXPECT_TRUE(f.identity().unlocked());
    EXPECT_FALSE(f.identity().locked_by_user());
    EXPECT_EQ(read_record(f, m), "s3cret");
    // The file keeps its user id, salt, key pair and sealed key (so a master password still opens).
    const StoredIdentity before = *records::from_json<StoredIdentity>(file_before);
    const StoredIdentity after = *records::from_json<StoredIdentity>(f.identity_text());
    EXPECT_EQ(after.user_uuid, before.user_uuid);
    EXPECT_EQ(after.salt, before.salt);
    EXPECT_EQ(after.public_key, before.public_key);
    EXPECT_EQ(after.encrypted_key, before.encrypted_key);
    EXPECT_EQ(after.nonce, before.nonce);
    ASSERT_TRUE(f.keystore->peek("quorv-vault", m.user_id));

    f.restart();
    auto again = f.run(f.identity().auto_unlock());
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_TRUE(*again);
    EXPECT_EQ(read_record(f, m), "s3cret");
}

INSTANTIATE_TEST_SUITE_P(Identities, RestoreLockedIdentity, ::testing::Values("", "a master password"),
                         [](const auto& info) {
                             return std::string(*info.param ? "WithPassword" : "WithoutPassword");
                         });

TEST(RestoreLockedIdentity, AnythingButTheIdentitysOwnKeyIsStillRefused) {
    Fixture f;
    const Made m = locked_without_key_store_copy(f, "");
    const std::string file_before = f.identity_text();
    const std::string refusals[] = {crypto::base64_encode(std::vector<std::uint8_t>(32, 9)),  // another key
                                    crypto::base64_encode(std::vector<std::uint8_t>(16, 9)), "%%%%",
                                    m.backup_key + "\n"};
    for (const std::string& key : refusals) {
        auto imported = f.run(f.identity().import_identity(key));
        ASSERT_FALSE(imported.ok()) << key;
        EXPECT_EQ(imported.message(), "Identity already exists");
        EXPECT_FALSE(f.identity().unlocked());
        EXPECT_EQ(f.identity_text(), file_before);
        EXPECT_EQ(f.keystore->size(), 0u);
    }
    // An unlocked identity is not imported over, not even with its own key.
    ASSERT_TRUE(f.run(f.identity().import_identity(m.backup_key)).ok());
    auto twice = f.run(f.identity().import_identity(m.backup_key));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.message(), "Identity already exists");
}

TEST(RestoreLockedIdentity, AnEmptyOrDamagedFileIsStillRefused) {
    for (const char* text : {"", "{", "{\"user_uuid\":\"x\"}", "null"}) {
        Fixture f;
        const Made m = locked_without_key_store_copy(f, "pw");
        quorv::test::write_file(f.dir() / "vault_identity.json", text);
        f.restart();
        auto imported = f.run(f.identity().import_identity(m.backup_key));
        ASSERT_FALSE(imported.ok()) << text;
        EXPECT_EQ(imported.message(), "Identity already exists") << text;
        EXPECT_FALSE(f.identity().unlocked());
        EXPECT_EQ(quorv::test::read_file(f.dir() / "vault_identity.json"), text);
    }
}

}  // namespace
}  // namespace quorv::identity
