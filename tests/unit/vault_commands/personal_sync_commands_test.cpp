// The personal sync commands over the real identity file: a first switch-on that cannot reach the
// database stays pending and is finished by the next unlock, and a restart then serves the internal data from
// the cloud database (a SQLite file per address here).
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/json/parse.hpp>

#include <atomic>

#include "identity/identity_file.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::ipc::testing {
namespace {

using boost::json::parse;

class PersonalSyncCommands : public VaultCommands {
  protected:
    PersonalSyncCommands() {
        quorv::test::LogCapture::get().clear();
        connect_cloud();
    }

    void connect_cloud() {
        auto vaults = state->vault_lock;
        const std::filesystem::path root = home.root();
        std::atomic<bool>* up = &reachable;
        shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
            auto guard = co_await vaults->lock();
            guard->manager.set_remote_connector(
                [root, up](const std::string& url,
                           const std::string&) -> Result<std::shared_ptr<vault::DbDatabase>> {
                    if (!*up) return make_error("Sync error: Failed to connect to Turso: connection refused");
                    return vault::sqlite_database(root / (url + ".db"));
                });
        }());
    }

    // A new process on the same data folder and key store.
    void restart_app() {
        shell.reset();
        identity::IdentityOptions options;
        options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
        state = state::AppState::create(home.data_dir(),
                                        platform::Services{keystore, authenticator, platform::system_hello()},
                                        std::move(options));
        shell = quorv::test::TestShell::create(state);
        connect_cloud();
    }

    std::atomic<bool> reachable{true};

    long long cloud_count(const std::string& sql) const {
        const auto file = home.root() / "personal.db";
        if (!std::filesystem::exists(file)) return -1;
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }

    std::map<std::string, std::string> stored_internal_ids() const {
        auto stored = identity::read_identity_file(dir());
        return stored ? stored->internal_vault_ids : std::map<std::string, std::string>{};
    }
};

TEST_F(PersonalSyncCommands, PendingCopyIsFinishedByTheNextUnlockAndKeptAcrossRestarts) {
    first_run("pw");
    ok("vault_save_settings", R"({"settings":{"syncEnabled":true,"theme":"night"}})");
    const std::string work = make_vault("Work");
    const std::string local_settings = internal_id("__settings__");

    // Locked: refused, nothing recorded.
    ok("vault_lock");
    EXPECT_EQ(rejected("vault_set_personal_sync", args({{"sync_url", "personal"}, {"sync_token", "tk"}})),
              "Vault is locked");
    EXPECT_EQ(ok("vault_get_personal_sync"), parse("[null,null]"));
    EXPECT_EQ(ok("vault_unlock", args({{"password", "pw"}})), parse("true"));

    // The database cannot be reached: the pair is recorded and the copy stays pending.
    reachable = false;
    EXPECT_EQ(rejected("vault_set_personal_sync", args({{"sync_url", "personal"}, {"sync_token", "tk"}})),
              "Sync error: Failed to connect to Turso: connection refused");
    EXPECT_EQ(ok("vault_get_personal_sync"), parse(R"(["personal","tk"])"));
    EXPECT_EQ(stored_internal_ids().count("__personal__"), 0u);
    EXPECT_EQ(internal_id("__settings__"), local_settings);
    EXPECT_EQ(ok("vault_list").as_array().size(), 1u);

    // Still pending after a restart: the local vaults are used, no empty cloud vault is made.
    reachable = true;
    restart_app();
    EXPECT_EQ(cloud_count("SELECT COUNT(*) FROM vault_header"), -1);

    // The unlock finishes the copy; the user's vault is open again.
    EXPECT_EQ(ok("vault_unlock", args({{"password", "pw"}})), parse("true"));
    const auto ids = stored_internal_ids();
    ASSERT_EQ(ids.count("__personal__"), 1u)
        << ::testing::PrintToString(quorv::test::LogCapture::get().lines());
    const std::string unified = ids.at("__personal__");
    EXPECT_EQ(internal_id("__settings__"), unified);
    EXPECT_EQ(cloud_count("SELECT COUNT(*) FROM vault_header"), 1);
    EXPECT_EQ(
        cloud_count("SELECT COUNT(*) FROM secrets WHERE name = 'app_settings' AND id LIKE '__settings___%'"),
        1);
    EXPECT_EQ(ok("vault_get_settings").at("theme"), parse("\"night\""));
    EXPECT_EQ(ok("vault_list").as_array().size(), 1u);

    // A restart serves the internal data from the cloud vault; switching on again only reopens.
    restart_app();
    EXPECT_EQ(ok("vault_unlock", args({{"password", "pw"}})), parse("true"));
    EXPECT_EQ(internal_id("__sessions__"), unified);
    ok("vault_save_settings", R"({"settings":{"syncEnabled":true,"theme":"day"}})");
    EXPECT_EQ(ok("vault_set_personal_sync", args({{"sync_url", "personal"}, {"sync_token", "tk"}})),
              parse("null"));
    EXPECT_EQ(ok("vault_get_settings").at("theme"), parse("\"day\""));
    EXPECT_EQ(cloud_count("SELECT COUNT(*) FROM secrets WHERE name = 'app_settings'"), 1);
    EXPECT_EQ(ok("vault_sync", args({{"vault_id", work}})), parse("null"));
    EXPECT_EQ(rejected("vault_sync", args({{"vault_id", local_settings}})),
              "Vault not found: " + local_settings);
    EXPECT_EQ(quorv::test::read_file(dir() / "vault_identity.json").find("\"tk\""), std::string::npos);
}

}  // namespace
}  // namespace quorv::ipc::testing
