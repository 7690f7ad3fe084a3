// Internal vaults and the unified personal vault, and the settings record stored in them.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <set>

#include "records/records.hpp"
#include "support.hpp"
#include "vault/personal_sync.hpp"
#include "vault/settings.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

class InternalVaultsTest : public VaultTest {
  protected:
    // The extension is compared exactly, so moved.db counts while x.db-wal and X.DB do not. Each
    // match adds a bool as 1. The folder must exist, since directory_iterator throws on a missing
    // one.
    std::size_t db_files() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(vaults_dir()))
            n += e.path().extension() == ".db";
        return n;
    }
};

TEST_F(InternalVaultsTest, AppearOnceAndOnlyOnceOnAFreshDataDirectory) {
    std::size_t saves = 0;
    manager->set_identity_saver([&](const VaultManager&) -> boost::asio::awaitable<Status> {
        ++saves;
        co_return ok_status();
    });
    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    EXPECT_EQ(db_files(), 11u);
    // Eleven vaults are created but the saver runs once, after a whole round of preparation and
    // not per vault. The later check that saves is still 1 shows that a round without changes does
    // not save.
    EXPECT_EQ(saves, 1u);
    EXPECT_EQ(LogCapture::get().count({"Creating new internal vault: "}), 11u);
    // A set drops repeats, so a size of 11 proves that each name has a vault of its own as long as
    // no unified vault is in use.
    std::set<std::string> ids;
    for (std::string_view name : kInternalVaultNames) {
        auto id = manager->vault_id_by_name(name);
        ASSERT_TRUE(id.ok()) << name;
        EXPECT_TRUE(manager->is_vault_unlocked(*id));
        EXPECT_EQ(manager->internal_vault_ids().at(std::string(name)), *id);
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 11u);
    // Internal vaults are open and can be found by name, yet they stay out of both the remembered
    // user vaults and the list shown to the user.
    EXPECT_TRUE(manager->user_vaults().empty());
    EXPECT_TRUE(run(manager->list_vaults()).empty());

    // Again in the same process: nothing is created or saved.
    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    EXPECT_EQ(db_files(), 11u);
    EXPECT_EQ(saves, 1u);

    // After a restart with the remembered ids, and after one remembered file went missing while a
    // copy with another name holds its header: the same vaults are found, none is created.
    const auto remembered = manager->internal_vault_ids();
    const std::string sessions = remembered.at("__sessions__");
    manager = restart();
    // The rename leaves the remembered id without a file. The header inside moved.db still belongs
    // to __sessions__, so the vault can be found only by looking into the files of the folder.
    std::filesystem::rename(vaults_dir() / (sessions + ".db"), vaults_dir() / "moved.db");
    manager->restore_stored_vaults({}, remembered);
    // The log still holds the eleven creation lines of the first round; without clearing it the
    // count of zero below would fail.
    LogCapture::get().clear();
    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    EXPECT_EQ(db_files(), 11u);
    EXPECT_EQ(LogCapture::get().count({"Creating new internal vault"}), 0u);
    EXPECT_EQ(LogCapture::get().count({"Found internal vault __sessions__ in local files: moved"}), 1u);
    // The id in use is now the file's stem, "moved", and the remembered map is corrected to match,
    // so the next start finds the file directly.
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), "moved");
    EXPECT_EQ(manager->internal_vault_ids().at("__sessions__"), "moved");
}

TEST_F(InternalVaultsTest, FolderSearchPassesOverCompanionsAndDamagedFiles) {
    std::filesystem::create_directories(vaults_dir());
    test::write_file(vaults_dir() / "junk.db", "not a database");
    test::write_file(vaults_dir() / "x.db-wal", "");
    test::write_file(vaults_dir() / "X.DB", "");
    ASSERT_TRUE(run(manager->ensure_internal_vaults()).ok());
    // Eleven new vaults plus junk.db make 12. The damaged file neither stops the search nor gets
    // removed, and the other two names do not end in exactly ".db".
    EXPECT_EQ(db_files(), 12u);
}

// A "remote" database that stands in for the cloud database: a SQLite file per URL, or none.
struct FakeCloud {
    std::filesystem::path root;
    bool reachable = true;
    // The connector keeps a pointer to this object, so the FakeCloud has to outlive every connect
    // through the manager. In return, changing reachable takes effect on the next call without
    // installing a new connector.
    VaultManager::RemoteConnector connector() {
        return [this](const std::string& url, const std::string&) -> Result<std::shared_ptr<DbDatabase>> {
            // The error carries no vault_not_found code, so the store cannot take it as proof that
            // the vault is gone. The tests of the unified vault depend on this difference.
            if (!reachable) return make_error("Sync error: Failed to connect to Turso: connection refused");
            return sqlite_database(root / (url + ".db"));
        };
    }
};

TEST_F(InternalVaultsTest, UnifiedVaultIsKeptWhenItIsOnlyOutOfReach) {
    FakeCloud cloud{home.root()};
    manager->set_remote_connector(cloud.connector());
    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "personal", "token")).ok());
    // After the migration the names no longer have separate vaults: each of them resolves to this
    // one id, as the loop below checks.
    const std::string unified = *manager->stored_unified_vault_id();
    for (std::string_view name : kInternalVaultNames) EXPECT_EQ(*manager->vault_id_by_name(name), unified);
    EXPECT_EQ(LogCapture::get().count({"sync_url=Some(\"[redacted]\")"}), 1u);

    // Restart while the service is unreachable: the remembered vault is not replaced.
    const auto remembered = manager->internal_vault_ids();
    manager = restart();
    manager->set_remote_connector(cloud.connector());
    manager->set_personal_sync("personal", "token");
    // The map was taken after the migration, so it points to the unified id. Connector, personal
    // sync and remembered ids must all be in place before ensure_internal_vaults, which decides
    // from them whether to open or create.
    manager->restore_stored_vaults({}, remembered);
    cloud.reachable = false;
    auto failed = run(manager->ensure_internal_vaults());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "Sync error: Failed to connect to Turso: connection refused");
    EXPECT_EQ(*manager->stored_unified_vault_id(), unified);

    // Reachable again: the same vault is opened and mapped.
    cloud.reachable = true;
    // The same manager tries again without a restart, so the earlier failure must not have dropped
    // the remembered id or the sync settings.
    ASSERT_TRUE(run(manager->ensure_internal_vaults()).ok());
    EXPECT_EQ(*manager->vault_id_by_name("__settings__"), unified);

    // A remembered vault that definitely does not exist (no header row) is recreated.
    manager = restart();
    manager->set_remote_connector(cloud.connector());
    // The other name leads to a different file, other-db.db, which is reachable but has no header
    // for the remembered vault. That is a definite absence, unlike the refused connection above,
    // so a new id replaces the old one.
    manager->set_personal_sync("other-db", "token");
    manager->restore_stored_vaults({}, remembered);
    ASSERT_TRUE(run(manager->ensure_internal_vaults()).ok());
    EXPECT_NE(*manager->stored_unified_vault_id(), unified);
    EXPECT_EQ(LogCapture::get().count({"will recreate"}), 1u);
}

TEST_F(InternalVaultsTest, SettingsRecordDefaultsThenRoundTrips) {
    // Before the settings vault exists, reading succeeds with default values while saving is
    // refused. A caller therefore cannot tell from a successful read that anything is stored.
    auto before = run(manager->get_app_settings());
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(*before, AppSettings{});
    EXPECT_EQ(run(manager->save_app_settings(AppSettings{})).message(), "Vault not found: __settings__");

    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    const std::string vault = *manager->vault_id_by_name("__settings__");
    AppSettings s;
    s.theme = "dracula";
    s.extra["custom"] = boost::json::value{{"nested", 1}};
    ASSERT_TRUE(run(manager->save_app_settings(s)).ok());
    s.syncEnabled = true;
    // The second save has to update the record made by the first one; the list below still holds a
    // single entry.
    ASSERT_TRUE(run(manager->save_app_settings(s)).ok());
    auto listed = run(manager->list_secrets(vault));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "app_settings");
    EXPECT_EQ((*listed)[0].category, "setting");
    // The exact text fixes the stored form: known fields come first in a set order, unset ones are
    // written as null, and entries from extra follow at the top level instead of under a key of
    // their own.
    EXPECT_EQ(
        read_text(vault, (*listed)[0].id),
        "{\"tursoOrg\":null,\"tursoApiToken\":null,\"tursoGroup\":null,\"personalDbUrl\":null,"
        "\"personalDbToken\":null,\"syncEnabled\":true,\"theme\":\"dracula\",\"custom\":{\"nested\":1}}");
    EXPECT_EQ(*run(manager->get_app_settings()), s);

    manager->lock();
    // With the vault locked, reading falls back to defaults and leaves a log line, although the
    // real record still exists. Saving reports the lock instead.
    EXPECT_EQ(*run(manager->get_app_settings()), AppSettings{});
    EXPECT_EQ(LogCapture::get().count({"Settings vault ", " is not unlocked"}), 1u);
    EXPECT_EQ(run(manager->save_app_settings(s)).message(), "Vault not unlocked: " + vault);
}

TEST(AppSettingsJson, ReadingRules) {
    struct Case {
        const char* text;
        const char* error;  // empty: accepted
    };
    // Only syncEnabled is required; the accepted row leaves out most other fields and ends in a
    // space. The missing field is reported at the closing brace, which is character 13 of the
    // second text. A repeated known field is an error, not a silent overwrite.
    const Case cases[] = {
        {"{\"syncEnabled\":false,\"tursoOrg\":null,\"x\":[1,2]} ", ""},
        {"{\"theme\":\"a\"}", "missing field `syncEnabled` at line 1 column 13"},
        {"{\"syncEnabled\":true,\"theme\":\"a\",\"theme\":\"b\"}", "duplicate field `theme`"},
        {"[true]", "invalid type: sequence, expected struct AppSettings"},
        {"{\"syncEnabled\":1}", "invalid type"},
        {"{\"syncEnabled\":true,\"theme\":3}", "invalid type"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_app_settings(c.text);
        if (*c.error == '\0') {
            ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
            // An accepted row has to carry x as [1,2], because at() throws when the key is absent.
            // Unknown keys are kept in extra so that they survive the next save.
            EXPECT_EQ(parsed->extra.at("x"), boost::json::value({1, 2}));
        } else {
            ASSERT_FALSE(parsed.ok()) << c.text;
            EXPECT_NE(parsed.message().find(c.error), std::string::npos) << parsed.message();
        }
    }
}

}  // namespace
}  // namespace quorv::vault::testing
