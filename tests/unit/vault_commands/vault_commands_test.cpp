// Vaults (create, list, open, close, delete, per-vault lock), their items, and the stored
// settings, through the dispatcher against real vault files.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc::testing {
namespace {

using json = boost::json::value;

// Follows one vault through its whole life. The steps build on each other, so moving one changes
// the state that the later checks expect.
TEST_F(VaultCommands, CreateListCloseOpenDelete) {
    // No identity exists yet, so even a well-formed request is refused, and as locked rather than
    // as unknown.
    EXPECT_EQ(rejected("vault_create", args({{"name", "Work"}, {"vault_type", "private"}})),
              "Vault is locked");
    first_run();
    // The type is matched exactly: a capital letter is enough to make it invalid, just as an empty
    // string is.
    for (const char* type : {"Private", "", "SHARED"})
        EXPECT_EQ(rejected("vault_create", args({{"name", "Work"}, {"vault_type", type}})),
                  "Invalid vault type");
    // The type is valid here, which leaves the reserved "__" prefix as the reason for the refusal.
    EXPECT_EQ(rejected("vault_create", args({{"name", "__sessions__"}, {"vault_type", "private"}})),
              "Vault names that begin with \"__\" are kept by Quorv for its own data");

    const json created = ok("vault_create", args({{"name", "Work"}, {"vault_type", "private"}}));
    const std::string id(created.at("id").as_string());
    // Compares the whole object, so a field added to the answer or dropped from it fails here.
    // memberCount is null for a private vault, while the shared one below starts at 0.
    EXPECT_EQ(created, boost::json::parse(R"({"id":")" + id +
                                          R"(","name":"Work","vaultType":"private","memberCount":null,)"
                                          R"("secretCount":0,"lastSync":null,"offline":false})"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "vaults" / (id + ".db")));
    // The identity file records the vault by id. The check after the delete reads the same file
    // again and expects the id to be gone.
    EXPECT_NE(quorv::test::read_file(dir() / "vault_identity.json").find(id), std::string::npos);
    const json shared = ok("vault_create", args({{"name", "Team"}, {"vault_type", "shared"}}));
    EXPECT_EQ(shared.at("memberCount"), json(0));
    // Two entries, Work and Team: the internal vaults that exist after first_run, such as
    // __sessions__, are not listed.
    EXPECT_EQ(ok("vault_list").as_array().size(), 2u);

    EXPECT_EQ(ok("vault_close", args({{"vault_id", id}})), json(nullptr));
    // Closing a vault that is already closed resolves too, so a caller may repeat the call.
    EXPECT_EQ(ok("vault_close", args({{"vault_id", id}})), json(nullptr));
    // Closing takes the vault off the list, from two entries to one, but leaves its file and its
    // record in place; that is what lets vault_open bring it back below.
    EXPECT_EQ(ok("vault_list").as_array().size(), 1u);
    // Sync works on open vaults, so a closed one counts as not found although its file still
    // exists.
    EXPECT_EQ(rejected("vault_sync", args({{"vault_id", id}})), "Vault not found: " + id);
    const json opened = ok("vault_open", args({{"vault_id", id}}));
    EXPECT_EQ(opened.at("name"), json("Work"));
    EXPECT_EQ(opened.at("offline"), json(false));
    EXPECT_EQ(ok("vault_sync", args({{"vault_id", id}})), json(nullptr));
    // An opened vault stays locked until its key is unwrapped.
    EXPECT_EQ(rejected("vault_secret_create",
                       args({{"vault_id", id}, {"name", "a"}, {"category", "note"}, {"value", "x"}})),
              "Vault not unlocked: " + id);
    EXPECT_EQ(ok("vault_unlock_vault", args({{"vault_id", id}})), json(nullptr));
    EXPECT_TRUE(ok("vault_secret_create",
                   args({{"vault_id", id}, {"name", "a"}, {"category", "note"}, {"value", "x"}}))
                    .is_string());

    // Deleting removes the files with SQLite's companions and the identity's reference.
    quorv::test::write_file(dir() / "vaults" / (id + ".db-wal"), "wal");
    quorv::test::write_file(dir() / "vaults" / (id + ".db-shm"), "shm");
    EXPECT_EQ(ok("vault_delete", args({{"vault_id", id}})), json(nullptr));
    // The -wal and -shm files were planted above, so their absence shows that the delete removed
    // them. No .cache file is planted, so that suffix is just checked for absence.
    for (const char* suffix : {".db", ".db-wal", ".db-shm", ".cache"})
        EXPECT_FALSE(std::filesystem::exists(dir() / "vaults" / (id + suffix))) << suffix;
    EXPECT_EQ(quorv::test::read_file(dir() / "vault_identity.json").find(id), std::string::npos);
    EXPECT_EQ(rejected("vault_open", args({{"vault_id", id}})), "Vault not found: " + id);
    // A second delete resolves because there is nothing left to remove, whereas opening the same
    // id is an error.
    EXPECT_EQ(ok("vault_delete", args({{"vault_id", id}})), json(nullptr));
}

TEST_F(VaultCommands, VaultIdsArePlainFileNamesAndInternalVaultsAreNotDeleted) {
    first_run();
    // This file lies one level above the vaults folder, where "../outside" plus ".db" would lead
    // if the id were joined to the path as it stands. That it survives the loop shows the id was
    // not followed.
    quorv::test::write_file(dir() / "outside.db", "not a vault");
    // Paths, a bare "..", the empty id and a drive-like prefix get the same answer as an unknown
    // vault, with the id echoed as sent. For the empty id the message therefore ends right after
    // the colon and space.
    for (const char* id : {"../outside", "/tmp/x", "a/b", "..", "", "c:x"}) {
        EXPECT_EQ(rejected("vault_open", args({{"vault_id", id}})), std::string("Vault not found: ") + id);
        EXPECT_EQ(rejected("vault_delete", args({{"vault_id", id}})), std::string("Vault not found: ") + id);
    }
    EXPECT_TRUE(std::filesystem::exists(dir() / "outside.db"));
    const std::string sessions = internal_id("__sessions__");
    // With an empty id the delete below would be answered with "Vault not found: " and would say
    // nothing about internal vaults.
    ASSERT_FALSE(sessions.empty());
    // This id is well formed and names an existing vault, so it gets past the id check and is
    // refused for being internal, hence the different message.
    EXPECT_EQ(rejected("vault_delete", args({{"vault_id", sessions}})),
              "This vault is kept by Quorv for its own data and cannot be deleted");
    EXPECT_TRUE(std::filesystem::exists(dir() / "vaults" / (sessions + ".db")));
}

// Locking one vault withholds its values but keeps it open, while vault_lock at the end locks the
// whole application.
TEST_F(VaultCommands, LockingOneVault) {
    first_run();
    const std::string id = make_vault();
    // A vault that was just created can be written to at once. One that comes back through
    // vault_open needs vault_unlock_vault first.
    const std::string secret(
        ok("vault_secret_create",
           args({{"vault_id", id}, {"name", "db"}, {"category", "password"}, {"value", "pw"}}))
            .as_string());
    EXPECT_EQ(ok("vault_lock_vault", args({{"vault_id", id}})), json(nullptr));
    // Locking an id that is not open resolves quietly; unlocking an unknown id, further down, is
    // an error.
    EXPECT_EQ(ok("vault_lock_vault", args({{"vault_id", "not-open"}})), json(nullptr));
    EXPECT_EQ(rejected("vault_secret_read", args({{"vault_id", id}, {"secret_id", secret}})),
              "Vault not unlocked: " + id);
    // The list still answers while the vault is locked and shows its one item, so listing does not
    // depend on the unlocked state that reading a value needs.
    EXPECT_EQ(ok("vault_secret_list", args({{"vault_id", id}})).as_array().size(), 1u);
    ok("vault_unlock_vault", args({{"vault_id", id}}));
    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", id}, {"secret_id", secret}})), json("pw"));
    EXPECT_EQ(rejected("vault_unlock_vault", args({{"vault_id", "nope"}})), "Vault not found: nope");
    ok("vault_lock");
    // The same id could be unlocked a moment ago. After vault_lock the application's own state
    // decides, and the message no longer names the vault.
    EXPECT_EQ(rejected("vault_unlock_vault", args({{"vault_id", id}})), "Vault is locked");
}

TEST_F(VaultCommands, ItemsCreateReadUpdateListDelete) {
    first_run();
    const std::string id = make_vault();
    auto create = [&](const std::string& name, const std::string& category, const std::string& value) {
        return ok("vault_secret_create",
                  args({{"vault_id", id}, {"name", name}, {"category", category}, {"value", value}}));
    };
    const std::string a(create("Router", "password", "hunter2").as_string());
    // Shares its name with the first item and has an empty value. Names need not be unique, the id
    // tells items apart, and an empty value is stored and read back as "".
    const std::string b(create("Router", "custom:folder", "").as_string());
    create("Group", "folder", "{}");
    EXPECT_NE(a, b);
    // 36 characters is the length of a UUID in text form: 32 digits and 4 hyphens.
    EXPECT_EQ(a.size(), 36u);

    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", id}, {"secret_id", a}})), json("hunter2"));
    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", id}, {"secret_id", b}})), json(""));
    EXPECT_EQ(ok("vault_secret_update", args({{"vault_id", id}, {"secret_id", a}, {"value", "correct"}})),
              json(nullptr));
    EXPECT_EQ(ok("vault_secret_read", args({{"vault_id", id}, {"secret_id", a}})), json("correct"));

    // Three records were created and two are listed. The category "folder" is left out, but
    // "custom:folder" is an ordinary item and stays in.
    const json list = ok("vault_secret_list", args({{"vault_id", id}}));
    ASSERT_EQ(list.as_array().size(), 2u);  // the folder record is not an item
    for (const auto& item : list.as_array()) {
        EXPECT_NE(item.at("category"), json("folder"));
        EXPECT_TRUE(item.at("createdAt").is_int64());
        EXPECT_TRUE(item.at("updatedAt").is_int64());
        // The list must not carry the stored value; a caller gets that from vault_secret_read, one
        // item at a time.
        EXPECT_FALSE(item.as_object().contains("value"));
    }

    EXPECT_EQ(ok("vault_secret_delete", args({{"vault_id", id}, {"secret_id", a}})), json(nullptr));
    // Deleting an item twice resolves both times, but reading it afterwards is an error.
    EXPECT_EQ(ok("vault_secret_delete", args({{"vault_id", id}, {"secret_id", a}})), json(nullptr));
    EXPECT_EQ(rejected("vault_secret_read", args({{"vault_id", id}, {"secret_id", a}})),
              "Secret not found: " + a);
    EXPECT_EQ(ok("vault_secret_list", args({{"vault_id", id}})).as_array().size(), 1u);
}

TEST_F(VaultCommands, ItemRefusals) {
    first_run();
    const std::string id = make_vault();
    // Categories are matched exactly, so a capital letter or a plural makes a known one unknown.
    for (const char* category : {"Password", "", "folders"})
        EXPECT_EQ(rejected("vault_secret_create",
                           args({{"vault_id", id}, {"name", "n"}, {"category", category}, {"value", "v"}})),
                  std::string("Unknown category: ") + category);
    const std::string sessions = internal_id("__sessions__");
    const std::string refusal = "This vault is kept by Quorv for its own data and cannot be opened here";
    EXPECT_EQ(rejected("vault_secret_list", args({{"vault_id", sessions}})), refusal);
    // No secret "x" exists, yet the answer is about the vault: the internal vault is refused
    // before the secret is looked up.
    EXPECT_EQ(rejected("vault_secret_read", args({{"vault_id", sessions}, {"secret_id", "x"}})), refusal);
    EXPECT_EQ(rejected("vault_secret_delete", args({{"vault_id", sessions}, {"secret_id", "x"}})), refusal);
    EXPECT_EQ(rejected("vault_secret_create",
                       args({{"vault_id", sessions}, {"name", "n"}, {"category", "note"}, {"value", "v"}})),
              refusal);
    // A text that only spells an internal name is no vault id.
    EXPECT_EQ(rejected("vault_secret_list", args({{"vault_id", "__sessions__"}})),
              "Vault not found: __sessions__");
}

TEST_F(VaultCommands, SettingsRoundTrip) {
    const json defaults = boost::json::parse(
        R"({"tursoOrg":null,"tursoApiToken":null,"tursoGroup":null,"personalDbUrl":null,"personalDbToken":null,"syncEnabled":false,"theme":null})");
    // Before there is an identity, reading resolves with the defaults, while saving is refused
    // because the vault that holds the settings does not exist yet.
    EXPECT_EQ(ok("vault_get_settings"), defaults);
    EXPECT_EQ(rejected("vault_save_settings", R"({"settings":{"syncEnabled":false}})"),
              "Vault not found: __settings__");
    first_run();
    EXPECT_EQ(ok("vault_get_settings"), defaults);
    // fontSize is not among the default fields. It is kept and returned as sent, so settings this
    // side does not know survive a round trip.
    EXPECT_EQ(ok("vault_save_settings", R"({"settings":{"syncEnabled":true,"theme":"dark","fontSize":14}})"),
              json(nullptr));
    const json saved = ok("vault_get_settings");
    EXPECT_EQ(saved.at("theme"), json("dark"));
    EXPECT_EQ(saved.at("syncEnabled"), json(true));
    EXPECT_EQ(saved.at("fontSize"), json(14));
    // A save replaces the whole record instead of merging into it: this one has no fontSize, so
    // the 14 saved before is gone. A caller has to send each field it wants to keep.
    ok("vault_save_settings", R"({"settings":{"syncEnabled":false}})");
    EXPECT_FALSE(ok("vault_get_settings").as_object().contains("fontSize"));
    // syncEnabled is required: the save above had nothing else and was accepted, while this one
    // has just a theme and is refused. rfind with position 0 returns 0 when the message begins
    // with the text and npos otherwise, which leaves the rest of the message open.
    EXPECT_EQ(rejected("vault_save_settings", R"({"settings":{"theme":"dark"}})")
                  .rfind("invalid args `settings` for command `vault_save_settings`: ", 0),
              0u);
    // Locked again: the default record, and no save.
    ok("vault_lock");
    EXPECT_EQ(ok("vault_get_settings"), defaults);
    // The settings vault exists by now, so the error is "not unlocked" and no longer the "not
    // found" from before first_run.
    EXPECT_EQ(rejected("vault_save_settings", R"({"settings":{"syncEnabled":false}})")
                  .rfind("Vault not unlocked: ", 0),
              0u);
}

TEST_F(VaultCommands, PersonalSyncWithoutTheCloudService) {
    first_run();
    EXPECT_EQ(ok("vault_get_personal_sync"), boost::json::parse("[null,null]"));
    EXPECT_EQ(rejected("vault_set_personal_sync",
                       args({{"sync_url", "libsql://me.turso.io"}, {"sync_token", "t"}})),
              "Sync error: Failed to connect to Turso: no cloud database client is available in this build");
    // The attempt failed, so neither the address nor the token may have been kept.
    EXPECT_EQ(ok("vault_get_personal_sync"), boost::json::parse("[null,null]"));
    // An address without a token is stored without a connection attempt, which is why this call
    // resolves where the one with a token failed.
    EXPECT_EQ(ok("vault_set_personal_sync", args({{"sync_url", "libsql://me.turso.io"}})), json(nullptr));
    EXPECT_EQ(ok("vault_get_personal_sync"), boost::json::parse(R"(["libsql://me.turso.io",null])"));
    // The address has to reach the identity file, not just the running state.
    EXPECT_NE(quorv::test::read_file(dir() / "vault_identity.json").find("libsql://me.turso.io"),
              std::string::npos);
    // Without arguments the command clears the stored pair.
    EXPECT_EQ(ok("vault_set_personal_sync"), json(nullptr));
    EXPECT_EQ(ok("vault_get_personal_sync"), boost::json::parse("[null,null]"));
    ok("vault_lock");
    // With an address and a token the unlocked application tried to connect. The lock is checked
    // before that, so the connection error does not appear here.
    EXPECT_EQ(rejected("vault_set_personal_sync", args({{"sync_url", "u"}, {"sync_token", "t"}})),
              "Vault is locked");
}

}  // namespace
}  // namespace quorv::ipc::testing

namespace quorv::ipc::testing {
namespace {

// Sets the recorded sync addresses of user vaults and records further vaults that never opened.
void record_sync_targets(VaultCommands& t,
                         const std::vector<std::pair<std::string, std::optional<std::string>>>& urls,
                         const std::vector<vault::StoredVaultRef>& unopened) {
    auto vaults = t.state->vault_lock;
    t.shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        // Works on a copy of the records and hands the full list back at the end, together with
        // the internal ids as they were read. The vault lock is held from the read to the restore.
        std::vector<vault::StoredVaultRef> refs = guard->manager.user_vaults();
        // An id that matches no record is skipped, and std::nullopt takes the address away from a
        // vault.
        for (const auto& [id, url] : urls)
            for (auto& ref : refs)
                if (ref.id == id) ref.sync_url = url;
        // Appended after the open vaults, because the order of a reported group follows the
        // recorded order.
        refs.insert(refs.end(), unopened.begin(), unopened.end());
        guard->manager.restore_stored_vaults(std::move(refs), guard->manager.internal_vault_ids());
    }());
}

TEST_F(VaultCommands, DuplicatesGroupVaultsByNormalisedSyncAddress) {
    first_run();
    const std::string a = make_vault("Team A");
    const std::string b = make_vault("Team B");
    const std::string c = make_vault("Other");
    const std::string d = make_vault("Local");
    EXPECT_EQ(ok("vault_duplicates"), json(boost::json::array{}));

    vault::StoredVaultRef ghost{"ghost-id", "Away", "shared", std::string("https://team.example.io"),
                                std::string("t")};
    vault::StoredVaultRef lone{"lone-id", "Lone", "private", std::string("libsql://elsewhere.example.io"),
                               std::string("t")};
    record_sync_targets(*this,
                        {{a, "libsql://team.example.io/"},
                         {b, "  TEAM.example.io"},
                         {c, "libsql://other.example.io"},
                         {d, std::nullopt}},
                        {ghost, lone});

    // One group: the two listed vaults and the one that did not open, in recorded order; a vault
    // alone at its address, or without one, is no duplicate.
    const json groups = ok("vault_duplicates");
    ASSERT_EQ(groups.as_array().size(), 1u) << groups;
    const auto& group = groups.as_array()[0].as_array();
    // Has to stop the test on a wrong size, since the lines below index up to group[2].
    ASSERT_EQ(group.size(), 3u) << groups;
    EXPECT_EQ(group[0].at("id"), json(a));
    EXPECT_EQ(group[0].at("offline"), json(false));
    EXPECT_EQ(group[0].at("secretCount"), json(0));
    EXPECT_EQ(group[1].at("id"), json(b));
    EXPECT_EQ(group[1].at("name"), json("Team B"));
    // This vault is not open, so its entry comes from the record: offline is true, a syncError is
    // added, and memberCount is null although the type is shared.
    EXPECT_EQ(group[2],
              boost::json::parse(
                  R"({"id":"ghost-id","name":"Away","vaultType":"shared","memberCount":null,)"
                  R"("secretCount":0,"lastSync":null,"offline":true,"syncError":"did not connect"})"))
        << group[2];
}

}  // namespace
}  // namespace quorv::ipc::testing
