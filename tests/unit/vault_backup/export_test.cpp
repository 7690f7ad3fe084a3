// What the export takes from a running identity: every open vault (a header-less one too), the
// sync configuration only when there is something to sync, and the settings when they read.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/export.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::backup::testing {
namespace {

namespace asio = boost::asio;

const ExportedVault* find_vault(const ExportBundle& b, std::string_view name) {
    auto it = std::find_if(b.vaults.begin(), b.vaults.end(),
                           [&](const ExportedVault& v) { return v.name == name; });
    return it == b.vaults.end() ? nullptr : &*it;
}

TEST_F(BackupTest, ExportTakesEveryOpenVaultTheSyncAddressesAndTheSettings) {
    source = std::make_unique<Device>(source_dir());
    identity::VaultState& s = *source->state;
    EXPECT_EQ(run(collect_backup_bundle(s.manager)).message(), "Vault is locked");
    ASSERT_TRUE(run(s.identity.create_identity(kMasterPassword)).ok());

    // A personal sync token without an address, and no user vault: no sync configuration.
    s.manager.set_personal_sync(std::nullopt, "token-without-address");
    ASSERT_TRUE(run(s.identity.save_identity()).ok());
    vault::AppSettings settings;
    settings.tursoOrg = "organisation-name";
    settings.tursoApiToken = "api-token-value";
    ASSERT_TRUE(run(s.manager.save_app_settings(settings)).ok());
    // An internal vault whose database lost its header row.
    const std::string devops = *s.manager.find_vault_id("__devops__");
    auto db = vault::sqlite_database(source_dir() / "vaults" / (devops + ".db"));
    ASSERT_TRUE(run([&]() -> asio::awaitable<Status> {
                    QUORV_CO_TRY(auto c, co_await db->connect());
                    co_return co_await c->execute_batch("DELETE FROM vault_header");
                }())
                    .ok());

    test::LogCapture& log = test::LogCapture::get();
    log.clear();
    auto bundle = run(collect_backup_bundle(s.manager));
    ASSERT_TRUE(bundle.ok()) << bundle.message();
    EXPECT_EQ(bundle->vaults.size(), 11u);
    EXPECT_FALSE(bundle->sync_config);
    ASSERT_TRUE(bundle->app_settings);
    EXPECT_EQ(bundle->app_settings->tursoOrg, "organisation-name");
    EXPECT_EQ(log.count(R"(Including app settings in backup (turso_org=Some("[set]"), sync_enabled=false))"),
              1u);
    const ExportedVault* header_less = find_vault(*bundle, "__devops__");
    ASSERT_TRUE(header_less);
    EXPECT_EQ(header_less->header.wrapped_master_dek, "");
    EXPECT_EQ(header_less->header.id, devops);  // from the header read at opening
    const ExportedVault* settings_vault = find_vault(*bundle, "__settings__");
    ASSERT_TRUE(settings_vault);
    EXPECT_TRUE(settings_vault->is_internal);
    EXPECT_EQ(settings_vault->vault_type, R"("Private")");
    EXPECT_EQ(settings_vault->secrets.size(), 1u);
    EXPECT_NE(settings_vault->header.wrapped_master_dek, "");
    EXPECT_TRUE(settings_vault->members.empty());
    EXPECT_EQ(bundle->identity.secret_key->size(), 44u);

    // A user vault (a single underscore is no internal name) brings the sync configuration.
    auto single = run(s.manager.create_vault("_single", vault::VaultType{vault::vault_type::Private{}}));
    ASSERT_TRUE(single.ok());
    // Settings that no longer read are left out with a warning; the export goes on.
    const std::string settings_id = *s.manager.find_vault_id("__settings__");
    ASSERT_TRUE(run(s.manager.put_secret(settings_id, settings_vault->secrets[0].id, "app_settings",
                                         vault::SecretCategory::Kind::setting,
                                         crypto::SecretBytes::copy_of(std::string_view("not json"))))
                    .ok());
    log.clear();
    auto second = run(collect_backup_bundle(s.manager));
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_FALSE(second->app_settings);
    EXPECT_EQ(log.count("Could not read app settings for backup: Serialization error: "), 1u);
    ASSERT_TRUE(second->sync_config);
    EXPECT_FALSE(second->sync_config->personal_sync_url);
    EXPECT_EQ(second->sync_config->personal_sync_token, "token-without-address");
    ASSERT_EQ(second->sync_config->user_vaults.size(), 1u);
    EXPECT_EQ(second->sync_config->user_vaults[0].vault_type, "private");
    EXPECT_FALSE(find_vault(*second, "_single")->is_internal);

    // A short password is refused only after everything was read; nothing names a secret.
    log.clear();
    auto refused = run(export_full_backup(s.manager, "1234567", kCheap));
    EXPECT_EQ(refused.message(), "Encryption error: Export password must be at least 8 characters");
    auto sealed = run(export_full_backup(s.manager, kExportPassword, kCheap));
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(log.count("Full backup exported (" + std::to_string(sealed->size()) + " bytes)"), 1u);
    for (const std::string& line : log.lines())
        for (const char* secret : {"organisation-name", "api-token-value", "token-without-address",
                                   kExportPassword, bundle->identity.secret_key->c_str()})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace quorv::backup::testing
