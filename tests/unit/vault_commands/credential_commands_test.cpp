// The master password, the shared lock state and the remembered session passwords, through the
// dispatcher.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc::testing {
namespace {

using json = boost::json::value;

// The steps share the id "s-1" and each builds on the one before: no identity yet, unlocked,
// locked, unlocked again, deleted. Moving a step changes which state the later expectations meet.
TEST_F(VaultCommands, SavedSessionPasswords) {
    const std::string id = R"({"sessionId":"s-1"})";
    // Without an identity the two reads answer null and false, while the save and the delete are
    // rejected, each with its own sentence.
    EXPECT_EQ(ok("credential_get_password", id), json(nullptr));
    EXPECT_EQ(ok("credential_has_password", id), json(false));
    EXPECT_EQ(rejected("credential_save_password", R"({"sessionId":"s-1","password":"pw"})"),
              "Vault is locked. Set a master password first.");
    EXPECT_EQ(rejected("credential_delete_password", id), "Vault is locked");

    first_run();
    EXPECT_EQ(ok("credential_has_password", id), json(false));
    EXPECT_EQ(ok("credential_save_password", R"({"sessionId":"s-1","password":"first"})"), json(nullptr));
    // A second save under the same id replaces the first password instead of failing as a
    // duplicate.
    EXPECT_EQ(ok("credential_save_password", R"({"sessionId":"s-1","password":"second"})"), json(nullptr));
    EXPECT_EQ(ok("credential_get_password", id), json("second"));
    EXPECT_EQ(ok("credential_has_password", id), json(true));
    // Ids are compared byte for byte.
    EXPECT_EQ(ok("credential_has_password", R"({"sessionId":"s-1 "})"), json(false));
    // An empty password counts as a saved value: it reads back as "", which stays distinct from
    // the null of an id with nothing saved.
    EXPECT_EQ(ok("credential_save_password", R"({"sessionId":"empty","password":""})"), json(nullptr));
    EXPECT_EQ(ok("credential_get_password", R"({"sessionId":"empty"})"), json(""));

    // While locked, a saved id answers exactly like an unknown one, so null does not prove that
    // nothing is stored. The value is back after the unlock.
    ok("credential_lock");
    EXPECT_EQ(ok("credential_get_password", id), json(nullptr));
    EXPECT_EQ(ok("credential_has_password", id), json(false));
    ok("vault_unlock", args({{"password", "correct horse"}}));
    EXPECT_EQ(ok("credential_get_password", id), json("second"));

    EXPECT_EQ(ok("credential_delete_password", id), json(nullptr));
    EXPECT_EQ(ok("credential_get_password", id), json(nullptr));
    EXPECT_EQ(ok("credential_has_password", id), json(false));
    // Deleting an id that is already gone resolves as well, so a caller may repeat the delete.
    EXPECT_EQ(ok("credential_delete_password", id), json(nullptr));
    // The key is matched as spelled: `session_id` is not taken for `sessionId`, and the call fails
    // as if the argument were missing.
    EXPECT_EQ(
        rejected("credential_get_password", R"({"session_id":"s-1"})"),
        "invalid args `sessionId` for command `credential_get_password`: command credential_get_password "
        "missing required key sessionId");
}

TEST_F(VaultCommands, MasterPasswordCommands) {
    EXPECT_EQ(ok("credential_has_master_password"), json(false));
    EXPECT_EQ(ok("credential_is_locked"), json(true));
    // With no identity, setting a master password creates one.
    EXPECT_EQ(ok("credential_set_master_password", args({{"password", "old"}})), json(nullptr));
    EXPECT_EQ(ok("vault_has_identity"), json(true));
    EXPECT_EQ(ok("credential_is_locked"), json(false));
    EXPECT_EQ(ok("credential_has_master_password"), json(true));
    // Saved while "old" is the password and read back after the change to "new", which shows that
    // changing the password keeps the stored data.
    EXPECT_EQ(ok("credential_save_password", R"({"sessionId":"s","password":"p"})"), json(nullptr));

    EXPECT_EQ(ok("credential_lock"), json(nullptr));
    EXPECT_EQ(ok("credential_is_locked"), json(true));
    EXPECT_EQ(ok("vault_is_locked"), json(true));
    EXPECT_EQ(ok("vault_is_held"), json(true));
    // The bytes are taken before the refused change, so the comparison after it catches a rewrite
    // even if the command still answers with a rejection.
    const std::string before = quorv::test::read_file(dir() / "vault_identity.json");
    EXPECT_EQ(rejected("credential_set_master_password", args({{"password", "new"}})),
              "Vault is locked. Unlock it with your current method first, then set a new password.");
    EXPECT_EQ(quorv::test::read_file(dir() / "vault_identity.json"), before);
    EXPECT_EQ(ok("credential_has_master_password"), json(true));

    EXPECT_EQ(rejected("credential_verify_master_password", args({{"password", "wrong"}})),
              "Decryption error: aead::Error");
    EXPECT_EQ(ok("credential_is_locked"), json(true));
    // A successful check also unlocks: the vault is no longer held afterwards, and the password
    // change that was refused a moment ago now goes through.
    EXPECT_EQ(ok("credential_verify_master_password", args({{"password", "old"}})), json(true));
    EXPECT_EQ(ok("vault_is_held"), json(false));
    EXPECT_EQ(ok("credential_set_master_password", args({{"password", "new"}})), json(nullptr));
    EXPECT_EQ(rejected("credential_verify_master_password", args({{"password", "old"}})),
              "Decryption error: aead::Error");
    EXPECT_EQ(ok("credential_is_locked"), json(false));  // a failed check leaves the vault as it was
    EXPECT_EQ(ok("credential_verify_master_password", args({{"password", "new"}})), json(true));
    EXPECT_EQ(ok("credential_get_password", R"({"sessionId":"s"})"), json("p"));

    // An empty password is no master password.
    EXPECT_EQ(ok("credential_set_master_password", args({{"password", ""}})), json(nullptr));
    EXPECT_EQ(ok("credential_has_master_password"), json(false));
    // With the password removed, a resume is enough to open the locked vault. An identity that has
    // a password answers false to the same call.
    ok("vault_lock");
    EXPECT_EQ(ok("vault_resume"), json(true));
}

}  // namespace
}  // namespace quorv::ipc::testing
