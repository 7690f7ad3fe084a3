// First run, unlock and lock, identity export/import/reset, and the device unlock methods,
// through the dispatcher.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "support.hpp"

namespace quorv::ipc::testing {
namespace {

using json = boost::json::value;

// Queries before the first run answer false or null, so a front end can ask them at any time; the
// automatic unlock is the exception and is rejected.
TEST_F(VaultCommands, FirstRunCreatesAnUnlockedIdentity) {
    EXPECT_EQ(ok("vault_has_identity"), json(false));
    EXPECT_EQ(ok("vault_is_locked"), json(true));
    // Locked and held are separate answers: with no identity the vault is locked, yet there is
    // nothing to hold.
    EXPECT_EQ(ok("vault_is_held"), json(false));
    EXPECT_EQ(ok("vault_get_user_uuid"), json(nullptr));
    EXPECT_EQ(ok("vault_get_public_key"), json(nullptr));
    EXPECT_EQ(rejected("vault_auto_unlock"), "Identity not initialized");

    const std::string user = first_run();
    // The text form of a UUID has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(user.size(), 36u);
    EXPECT_EQ(ok("vault_has_identity"), json(true));
    EXPECT_EQ(ok("vault_is_locked"), json(false));
    EXPECT_EQ(ok("vault_get_user_uuid"), json(user));
    const json key = ok("vault_get_public_key");
    ASSERT_TRUE(key.is_string());
    // A 32-byte key in padded Base64 takes 11 groups of 4 characters, 44 in all. The last group
    // carries 2 bytes, hence the single '=' at the end.
    EXPECT_EQ(key.as_string().size(), 44u);
    EXPECT_EQ(key.as_string().back(), '=');
    // Only the internal vaults exist: the user sees none.
    EXPECT_EQ(ok("vault_list"), json(boost::json::array{}));
    EXPECT_EQ(rejected("vault_init_identity", args({{"password", "again"}})), "Identity already exists");
}

TEST_F(VaultCommands, LockAndUnlockWithThePassword) {
    const std::string user = first_run("s3cret");
    const json key = ok("vault_get_public_key");
    EXPECT_EQ(ok("vault_lock"), json(nullptr));
    EXPECT_EQ(ok("vault_is_locked"), json(true));
    EXPECT_EQ(ok("vault_is_held"), json(true));
    // The automatic unlock answers false here instead of rejecting: an identity exists, but after
    // a deliberate lock it does not open by itself.
    EXPECT_EQ(ok("vault_auto_unlock"), json(false));
    // The user id and the public key stay readable while locked; exporting the secret key does
    // not.
    EXPECT_EQ(ok("vault_get_user_uuid"), json(user));
    EXPECT_EQ(ok("vault_get_public_key"), key);
    EXPECT_EQ(rejected("vault_export_identity"), "Vault is locked");

    EXPECT_EQ(rejected("vault_unlock", args({{"password", "wrong"}})), "Decryption error: aead::Error");
    EXPECT_EQ(ok("vault_is_locked"), json(true));
    EXPECT_EQ(rejected("vault_unlock"),
              "invalid args `password` for command `vault_unlock`: command vault_unlock missing required key "
              "password");
    // A value of the wrong type names the argument just as a missing one does. The comparison
    // stops at the prefix, so the parser's own wording after it may change.
    EXPECT_EQ(rejected("vault_unlock", R"({"password":7})")
                  .rfind("invalid args `password` for command `vault_unlock`: ", 0),
              0u);

    EXPECT_EQ(ok("vault_unlock", args({{"password", "s3cret"}})), json(true));
    EXPECT_EQ(ok("vault_is_locked"), json(false));
    EXPECT_EQ(ok("vault_is_held"), json(false));
    // The key store holds the vault key again, so a restart's automatic unlock works.
    EXPECT_EQ(ok("vault_auto_unlock"), json(true));
}

// The counterpart, an identity whose password was removed, resumes with true in the master
// password test.
TEST_F(VaultCommands, ResumeNeedsThePasswordOfAnIdentityThatHasOne) {
    first_run("s3cret");
    ok("vault_lock");
    EXPECT_EQ(ok("vault_resume"), json(false));
    EXPECT_EQ(ok("vault_is_held"), json(true));
}

TEST_F(VaultCommands, ExportResetImport) {
    first_run();
    // The export has to come before the reset, which removes the identity together with its vault
    // files. The public key is kept to recognise the identity after the import.
    const json key = ok("vault_export_identity");
    const json public_key = ok("vault_get_public_key");
    ASSERT_TRUE(key.is_string());
    EXPECT_EQ(key.as_string().size(), 44u);
    const std::string vault_id = make_vault("Work");
    ASSERT_TRUE(std::filesystem::exists(dir() / "vaults" / (vault_id + ".db")));

    EXPECT_EQ(ok("vault_reset"), json(nullptr));
    EXPECT_EQ(ok("vault_has_identity"), json(false));
    EXPECT_EQ(ok("vault_is_locked"), json(true));
    EXPECT_FALSE(std::filesystem::exists(dir() / "vaults" / (vault_id + ".db")));

    const std::string text(key.as_string());
    // Cutting the text to 43 characters drops the closing '=', and unpadded Base64 is refused
    // while decoding, before the length of the key matters.
    EXPECT_EQ(rejected("vault_import_identity", args({{"secret_key", text.substr(0, 43)}}))
                  .rfind("Serialization error: ", 0),
              0u);
    // "AAAA" is well-formed Base64 for 3 bytes, so it passes the decoding and fails on the key
    // length instead.
    EXPECT_EQ(rejected("vault_import_identity", args({{"secret_key", "AAAA"}})),
              "Invalid key length: expected 32, got 3");
    const json user = ok("vault_import_identity", args({{"secret_key", text}}));
    ASSERT_TRUE(user.is_string());
    // The same public key shows that the key pair came back. The password did not come with it, so
    // the password unlock below is refused with a sentence of its own, not as a failed decryption.
    EXPECT_EQ(ok("vault_get_public_key"), public_key);
    EXPECT_EQ(ok("credential_has_master_password"), json(false));
    ok("vault_lock");
    EXPECT_EQ(
        rejected("vault_unlock", args({{"password", "anything"}})),
        "No password is set for this identity. Unlock via system keychain, then set a password in Settings > "
        "Security.");
}

TEST_F(VaultCommands, UnlockMethodsAndASecurityKey) {
    first_run("s3cret");
    json methods = ok("vault_unlock_methods");
    EXPECT_EQ(methods.at("platform"), json("windows_hello"));
    EXPECT_EQ(methods.at("platform_available"), json(false));
    EXPECT_EQ(methods.at("methods"), json(boost::json::array{}));

    // The label is stored without its surrounding spaces, as the entry read back below shows.
    EXPECT_EQ(ok("vault_security_key_add", R"({"label":"  Desk key  ","pin":"1234"})"), json(nullptr));
    methods = ok("vault_unlock_methods");
    ASSERT_EQ(methods.at("methods").as_array().size(), 1u);
    // This refers into `methods`, and the id is still read through it after the unlock.
    // Reassigning `methods` before that would leave the reference dangling.
    const json& method = methods.at("methods").as_array()[0];
    EXPECT_EQ(method.at("kind"), json("fido2"));
    EXPECT_EQ(method.at("label"), json("Desk key"));
    EXPECT_TRUE(method.at("created").is_int64());
    // The new label differs from the first, so the duplicate is recognised by the key and not by
    // its name.
    EXPECT_EQ(rejected("vault_security_key_add", R"({"label":"Again","pin":"1234"})"),
              "This security key is already added");

    // With a device unlock set up, the locked vault counts as held and does not open by itself.
    ok("vault_lock");
    EXPECT_EQ(ok("vault_is_held"), json(true));
    EXPECT_EQ(ok("vault_auto_unlock"), json(false));
    EXPECT_EQ(ok("vault_security_key_unlock", R"({"pin":"1234"})"), json(true));
    EXPECT_EQ(ok("vault_is_locked"), json(false));

    const std::string id(method.at("id").as_string());
    // Removing an unknown id resolves and changes nothing, so success does not tell whether
    // something was removed.
    EXPECT_EQ(ok("vault_unlock_method_remove", args({{"id", "no-such-seal"}})), json(nullptr));
    EXPECT_EQ(ok("vault_unlock_method_remove", args({{"id", id}})), json(nullptr));
    EXPECT_EQ(ok("vault_unlock_methods").at("methods"), json(boost::json::array{}));
    // No pin is passed, yet the refusal is about the key that is gone, not about a missing
    // argument.
    EXPECT_EQ(rejected("vault_security_key_unlock"), "No security key has been added");
    ok("vault_lock");
    // This id was removed above, and an unknown id resolves while unlocked, so the rejection comes
    // from the lock alone.
    EXPECT_EQ(rejected("vault_unlock_method_remove", args({{"id", id}})), "Vault is locked");
}

TEST_F(VaultCommands, WindowsHelloIsRefusedWithItsSentence) {
    first_run("s3cret");
    EXPECT_EQ(rejected("vault_biometric_unlock"), "Biometric unlock is not turned on");
    // The prompt is given as an object, which is refused as an invalid argument. The check covers
    // the prefix that names the argument and the command.
    EXPECT_EQ(rejected("vault_biometric_enable", R"({"prompt":{"title":"Unlock"}})")
                  .rfind("invalid args `prompt` for command `vault_biometric_enable`: ", 0),
              0u);
}

}  // namespace
}  // namespace quorv::ipc::testing
