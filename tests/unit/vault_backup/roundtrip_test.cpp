// A backup of a real identity with real vault files, restored into a fresh data directory and
// started again there; and the failures that must leave everything as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/bundle_file.hpp"
#include "backup/export.hpp"
#include "backup/import.hpp"
#include "crypto/encoding.hpp"
#include "identity/identity_file.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"

namespace quorv::backup::testing {
namespace {

namespace asio = boost::asio;

// Takes the steps a vault needs after an unlock: open its databases if they are closed, unwrap its
// master key, then read. A failed step comes back as a marker or an error message instead of a
// value, so the caller's comparison fails and shows where it stopped.
std::string read_value(runtime::Runtime& rt, vault::VaultManager& m, const std::string& vault,
                       const std::string& id) {
    return rt.block_on([&]() -> asio::awaitable<std::string> {
        if (!m.is_open(vault) && !(co_await m.open_vault_databases(vault)).ok()) co_return "<not opened>";
        if (!(co_await m.unwrap_master_dek(vault)).ok()) co_return "<not unlocked>";
        // The value is copied out by its view, so its length counts and a zero byte inside does
        // not cut it short.
        auto value = co_await m.read_secret(vault, id);
        co_return value.ok() ? std::string(value->view()) : value.message();
    }());
}

// Follows one backup through its whole life: export from the source, import into an empty
// directory, comparison of the files, then two restarts, one by password and one by key store.
// Later steps use the files and the key store left by earlier ones, so their order matters.
TEST_F(BackupTest, RestoresIdentityKeyAndEveryRowIntoAFreshDataDirectory) {
    fill_source();
    const std::vector<std::uint8_t> file = export_source();
    auto source_identity = identity::read_identity_file(source_dir());
    ASSERT_TRUE(source_identity.ok());
    const std::string secret_key = *source->state->identity.export_identity();
    const std::vector<std::string> vault_ids = source->state->manager.open_vault_ids();
    // Eleven come with the new identity; fill_source adds Work, Team and __personal__, which makes
    // 14.
    EXPECT_EQ(vault_ids.size(), 11u + 3u);  // the internal vaults and the three made here

    // No key store is passed, so the device gets an empty one of its own. The secret key found in
    // it later can only have come from the import.
    Device target(target_dir());
    auto restored = run(import_full_backup(*target.state, file, kExportPassword, {kCheap, {}}));
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(*restored, user_uuid);
    // Nothing is loaded until the next start.
    EXPECT_FALSE(target.state->manager.user_uuid());
    // The import writes files and the key store entry but leaves the running state without an
    // identity, so the tests below build a new Device to use the restored one.
    EXPECT_FALSE(target.state->identity.public_key());
    EXPECT_TRUE(target.state->manager.open_vault_ids().empty());

    // The identity file: the source's own fields, every internal name on the unified vault, and
    // one reference per user vault with its kind word.
    auto id = identity::read_identity_file(target_dir());
    ASSERT_TRUE(id.ok()) << id.message();
    EXPECT_EQ(id->user_uuid, source_identity->user_uuid);
    EXPECT_EQ(id->salt, source_identity->salt);
    EXPECT_EQ(id->encrypted_key, source_identity->encrypted_key);
    EXPECT_EQ(id->nonce, source_identity->nonce);
    EXPECT_EQ(id->public_key, source_identity->public_key);
    EXPECT_FALSE(id->personal_sync_url);
    EXPECT_FALSE(id->personal_sync_token);
    // The eleven internal names and __personal__ make 12. The size is checked before the lookups
    // below because operator[] on a missing name would insert an empty entry and change the count.
    EXPECT_EQ(id->internal_vault_ids.size(), 12u);
    for (std::string_view name : vault::kInternalVaultNames)
        EXPECT_EQ(id->internal_vault_ids[std::string(name)], personal_id);
    EXPECT_EQ(id->internal_vault_ids["__personal__"], personal_id);
    // The references are sorted by name before the comparison, so the order in which the file
    // lists them does not matter.
    std::vector<vault::StoredVaultRef> refs = id->user_vaults;
    std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(refs,
              (std::vector<vault::StoredVaultRef>{{team_id, "Team", "shared", std::nullopt, std::nullopt},
                                                  {work_id, "Work", "private", std::nullopt, std::nullopt}}));

    // The key store holds the identity's secret key under its user id.
    EXPECT_EQ(target.keystore->peek("quorv-vault", user_uuid), secret_key);

    // Every vault file holds the source's rows, value for value and type for type (a NULL stays
    // NULL); no temporary file is left.
    for (const std::string& vault : vault_ids) {
        // The rows are read straight from both database files, without going through a manager, so
        // encrypted columns are compared as stored.
        for (const char* table : {"vault_header", "secrets", "vault_members"}) {
            EXPECT_EQ(table_rows(*rt, target_dir() / "vaults" / (vault + ".db"), table),
                      table_rows(*rt, source_dir() / "vaults" / (vault + ".db"), table))
                << vault << " " << table;
        }
    }
    const auto members = table_rows(*rt, target_dir() / "vaults" / (team_id + ".db"), "vault_members");
    ASSERT_EQ(members.size(), 2u);
    // Row 1 is member-2, the second row inserted by fill_source, and index 5 is
    // inviter_public_key. It was bound as NULL and must not come back as an empty string.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(members[1][5]));
    for (const auto& entry : std::filesystem::directory_iterator(target_dir() / "vaults"))
        EXPECT_EQ(entry.path().extension(), ".db") << entry.path();

    // The next start: the master password opens the restored identity and its records.
    target.state.reset();
    // Passing the same key store to a new Device on the same directory stands for a restart of the
    // same machine.
    Device restart(target_dir(), target.keystore);
    auto unlocked = run(restart.state->identity.unlock_with_password(kMasterPassword));
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_EQ(restart.state->manager.user_uuid(), user_uuid);
    // The length 12 is needed: "binary" is 6 bytes, the zero byte 1 and "value" 5. Without it the
    // literal would end at the zero byte.
    EXPECT_EQ(read_value(*rt, restart.state->manager, work_id, "w2"), std::string("binary\0value", 12));
    EXPECT_EQ(read_value(*rt, restart.state->manager, team_id, "t1"), "team value");
    EXPECT_EQ(read_value(*rt, restart.state->manager, personal_id, "p1"), "personal value");

    // And the key store copy opens it without the password.
    restart.state.reset();
    // This Device gets no password at any point; only the entry that the import put into the
    // shared key store can open the identity.
    Device automatic(target_dir(), target.keystore);
    auto opened = run(automatic.state->identity.auto_unlock());
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(*opened);
}

TEST_F(BackupTest, WithoutAKeyStoreTheImportCompletesAndWarns) {
    fill_source();
    const std::vector<std::uint8_t> file = export_source();
    auto store = std::make_shared<platform::MemoryKeyStore>();
    // Setup of the store fails from here on, for the import and for the restart below, which uses
    // the same store.
    store->set_setup_failure("no session bus");
    Device target(target_dir(), store);
    test::LogCapture& log = test::LogCapture::get();
    log.clear();
    auto restored = run(import_full_backup(*target.state, file, kExportPassword, {kCheap, {}}));
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(log.count({"Backup restored without the OS keychain (No OS keychain available (no session bus)",
                         "the master password opens it"}),
              1u);
    EXPECT_EQ(log.count("Secret key stored in OS keychain"), 0u);
    target.state.reset();
    // With the key store still failing, the unlock has to work from the restored identity file and
    // the master password alone.
    Device restart(target_dir(), store);
    auto unlocked = run(restart.state->identity.unlock_with_password(kMasterPassword));
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_EQ(read_value(*rt, restart.state->manager, work_id, "w1"), "first value");
    // No log line carries the key or the password.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(kExportPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(kMasterPassword), std::string::npos) << line;
    }
}

// Failures found before the manager is cleared leave the running identity, its open vaults and
// every file as they were.
TEST_F(BackupTest, RefusedBundlesChangeNothing) {
    fill_source();
    const std::vector<std::uint8_t> good = export_source();
    auto opened = decrypt_backup_bundle(good, kExportPassword, kCheap);
    ASSERT_TRUE(opened.ok());
    // Changes a copy of the decrypted bundle and seals it again under the right password. The file
    // therefore decrypts, and the refusal must come from the check of its contents. Each case
    // starts from the unchanged bundle.
    auto seal = [&](auto change) {
        ExportBundle b = *opened;
        change(b);
        auto file = encrypt_backup_bundle(b, kExportPassword, kCheap);
        EXPECT_TRUE(file.ok());
        return *file;
    };
    struct Case {
        std::vector<std::uint8_t> file;
        std::string error;
    };
    // The first file is intact and is opened with another password instead. The others lack the
    // secret key, hold a key of 31 bytes, hold a key that is not whole base64 ("AAA" is 3
    // characters, not a multiple of 4), or name a vault with a path.
    const Case cases[] = {
        {good, "wrong password"},
        {seal([](ExportBundle& b) { b.identity.secret_key.reset(); }),
         "Encryption error: Backup does not contain the secret key. Please re-export from the source "
         "machine."},
        {seal([](ExportBundle& b) {
             b.identity.secret_key = crypto::base64_encode(std::vector<std::uint8_t>(31, 7));
         }),
         "Invalid key length: expected 32, got 31"},
        {seal([](ExportBundle& b) { b.identity.secret_key = "AAA"; }), "Serialization error: "},
        {seal([](ExportBundle& b) { b.vaults.back().vault_id = "../escape"; }), "Serialization error: "},
    };
    // The target is the source itself: a running, unlocked identity with open vaults.
    const std::string identity_text = test::read_file(identity::identity_file_path(source_dir()));
    const auto rows = table_rows(*rt, source_dir() / "vaults" / (work_id + ".db"), "secrets");
    // Together with the identity text and the rows above, this is the state that each refused
    // import is compared with. The loop reuses one source, so a case that changed something would
    // also disturb the cases after it.
    const std::size_t open = source->state->manager.open_vault_ids().size();
    for (const Case& c : cases) {
        const bool wrong_password = c.error == "wrong password";
        auto restored = run(import_full_backup(
            *source->state, c.file, wrong_password ? "export password 2" : kExportPassword, {kCheap, {}}));
        ASSERT_FALSE(restored.ok());
        // rfind with position 0 matches only at the start, so this tests a prefix. The
        // serialization errors go on with details that the cases do not fix.
        EXPECT_EQ(restored.message().rfind(
                      wrong_password ? "Decryption error: Invalid export password" : c.error, 0),
                  0u)
            << restored.message();
        EXPECT_TRUE(source->state->identity.unlocked());
        EXPECT_EQ(source->state->manager.open_vault_ids().size(), open);
        EXPECT_EQ(test::read_file(identity::identity_file_path(source_dir())), identity_text);
        EXPECT_EQ(table_rows(*rt, source_dir() / "vaults" / (work_id + ".db"), "secrets"), rows);
        // The one entry is the source's own, stored when its identity was created. A refused
        // import must neither add one nor remove it.
        EXPECT_EQ(source->keystore->size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(home.root() / "escape.db"));
}

// A row that cannot be restored stops the import while only temporary files exist: they go, and
// every vault file and the identity file stay as they were.
TEST_F(BackupTest, AFailureWhileBuildingTheVaultsLeavesEveryFileAsItWas) {
    fill_source();
    auto opened = decrypt_backup_bundle(export_source(), kExportPassword, kCheap);
    ASSERT_TRUE(opened.ok());
    ExportBundle b = *opened;
    auto bad = std::find_if(b.vaults.begin(), b.vaults.end(),
                            [&](const ExportedVault& v) { return v.vault_id == team_id; });
    ASSERT_NE(bad, b.vaults.end());
    // With the damaged vault at the end, the vaults before it have already been built when the
    // failure comes, so there are temporary files to clean up.
    std::iter_swap(bad, b.vaults.end() - 1);  // the damaged vault comes last
    // "AAA" is not whole base64, so this row's nonce cannot be decoded. The bundle itself still
    // seals and opens, and the error appears only once the vault's rows are built.
    b.vaults.back().secrets.at(0).nonce = "AAA";
    auto file = encrypt_backup_bundle(b, kExportPassword, kCheap);
    ASSERT_TRUE(file.ok());

    const std::string identity_text = test::read_file(identity::identity_file_path(source_dir()));
    std::vector<std::vector<std::vector<vault::DbValue>>> before;
    // One entry per vault in the bundle's order, after the swap. The loop after the import pairs
    // them up by index.
    for (const ExportedVault& v : b.vaults)
        before.push_back(table_rows(*rt, source_dir() / "vaults" / (v.vault_id + ".db"), "secrets"));
    auto restored = run(import_full_backup(*source->state, *file, kExportPassword, {kCheap, {}}));
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.message().rfind("Serialization error: ", 0), 0u) << restored.message();
    EXPECT_EQ(test::read_file(identity::identity_file_path(source_dir())), identity_text);
    for (std::size_t i = 0; i < b.vaults.size(); ++i)
        EXPECT_EQ(table_rows(*rt, source_dir() / "vaults" / (b.vaults[i].vault_id + ".db"), "secrets"),
                  before[i]);
    for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "vaults"))
        EXPECT_EQ(entry.path().extension(), ".db") << entry.path();
}

TEST_F(BackupTest, ImportingTwiceOverAnotherUserReplacesOnlyWhatTheBundleNames) {
    fill_source();
    const std::vector<std::uint8_t> file = export_source();
    // Another user on the target, with a vault of its own and a stale cache of a bundle vault.
    Device target(target_dir());
    auto other = run(target.state->identity.create_identity("other master password"));
    ASSERT_TRUE(other.ok());
    auto own = run(target.state->manager.create_vault("Own", vault::VaultType{vault::vault_type::Private{}}));
    ASSERT_TRUE(own.ok());
    test::write_file(target_dir() / "vaults" / (work_id + ".cache"), "stale");

    // The second round runs on what the first one left: the bundle's vault files already exist and
    // no identity is loaded. It must give the same result.
    for (int round = 0; round < 2; ++round) {
        auto restored = run(import_full_backup(*target.state, file, kExportPassword, {kCheap, {}}));
        ASSERT_TRUE(restored.ok()) << restored.message();
        EXPECT_EQ(identity::read_identity_file(target_dir())->user_uuid, user_uuid);
        EXPECT_EQ(table_rows(*rt, target_dir() / "vaults" / (work_id + ".db"), "secrets"),
                  table_rows(*rt, source_dir() / "vaults" / (work_id + ".db"), "secrets"));
    }
    // The cache belonged to a vault that was replaced, so keeping it would pair old data with the
    // new file. The other user's vault is not named by the bundle, and its file stays.
    EXPECT_FALSE(std::filesystem::exists(target_dir() / "vaults" / (work_id + ".cache")));
    EXPECT_TRUE(std::filesystem::exists(target_dir() / "vaults" / (own->id + ".db")));
    EXPECT_TRUE(target.keystore->peek("quorv-vault", *other));  // the other user's entry stays
    EXPECT_TRUE(target.keystore->peek("quorv-vault", user_uuid));
}

// Builds bundles in memory and needs no files or Device. It covers the two sources of the vault
// references: the bundle's own vaults when there is no sync configuration, and the configuration's
// list when there is one.
TEST(RestoredIdentity, SyncConfigGivesTheReferencesAndPersonalSync) {
    ExportBundle b;
    b.identity.user_uuid = "u";
    ExportedVault user;
    user.vault_id = "v-user";
    user.name = "User";
    user.vault_type = R"({"Shared":{"members":[]}})";
    ExportedVault settings;
    settings.vault_id = "v-settings";
    settings.name = "__settings__";
    settings.is_internal = true;
    b.vaults = {user, settings};
    identity::StoredIdentity plain = restored_identity(b);
    EXPECT_EQ(plain.user_vaults,
              (std::vector<vault::StoredVaultRef>{{"v-user", "User", "shared", std::nullopt, std::nullopt}}));
    // The kind word, whatever text form the bundle carried.
    for (const auto& [text, word] : std::vector<std::pair<std::string, std::string>>{
             {R"("Private")", "private"}, {"shared", "shared"}, {"private", "private"}}) {
        // A fresh copy for each text keeps b unchanged for the checks after the loop.
        ExportBundle one = b;
        one.vaults[0].vault_type = text;
        EXPECT_EQ(restored_identity(one).user_vaults.at(0).vault_type, word) << text;
    }
    // This bundle has no __personal__ vault, so the internal name keeps its own vault id, unlike
    // in the round trip, where every internal name points to the unified vault.
    EXPECT_EQ(plain.internal_vault_ids, (std::map<std::string, std::string>{{"__settings__", "v-settings"}}));

    // The list of references is present but empty, and it still wins: v-user is not put in its
    // place.
    b.sync_config = ExportedSyncConfig{"libsql://db.example", "token", {}};
    identity::StoredIdentity empty_refs = restored_identity(b);
    EXPECT_TRUE(empty_refs.user_vaults.empty());  // the bundle's vaults play no part
    EXPECT_EQ(empty_refs.personal_sync_url, "libsql://db.example");
    EXPECT_EQ(empty_refs.personal_sync_token, "token");

    // Address and token are carried over with the reference, although no vault "r" is in the
    // bundle.
    b.sync_config->user_vaults = {{"r", "Remote", "shared", "libsql://r.example", "rt"}};
    EXPECT_EQ(restored_identity(b).user_vaults,
              (std::vector<vault::StoredVaultRef>{{"r", "Remote", "shared", "libsql://r.example", "rt"}}));
}

}  // namespace
}  // namespace quorv::backup::testing
