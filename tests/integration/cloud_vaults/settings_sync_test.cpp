// The single settings (AI, sharing, password manager, any other key) and the settings record
// under personal sync, on a real database server: what was written before the switch-on reads
// back after it, after a restart, on the user's second device and after the switch-off; a session
// whose password comes from an approved password manager entry still gets it; a value written
// under the bare key in the cloud vault (as an earlier build did) is found, changed and removed.
#include <boost/json/parse.hpp>

#include <string>

#include "instance.hpp"
#include "peers/fake_passbolt.hpp"
#include "pwmanager/resolve.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/ref_slots.hpp"
#include "settings/ai_settings.hpp"
#include "settings/settings.hpp"
#include "state/pwmanager_store.hpp"
#include "text/utf8.hpp"

namespace quorv::cloudtest {
namespace {

using json = boost::json::value;
using boost::json::object;

constexpr const char* kPassword = "one user's password";
constexpr const char* kEntry = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kKeyPassphrase = "pb key pass 7";
constexpr const char* kEntryPassword = "from the password manager";

class CloudSettingsSyncTest : public CloudVaultTest {
  protected:
    void SetUp() override {
        CloudVaultTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fake.set_scenario(
            object{{"passphrase", kKeyPassphrase},
                   {"server", "https://pb.example.test"},
                   {"private_key", std::string(text::trim_white_space(testpeers::kFakePassboltKey))},
                   {"secrets", object{{kEntry, kEntryPassword}}}});
    }

    // Every kind of setting, and a session whose password is the manager's entry, approved.
    // The password manager's settings as every device saves them; the client's place is this
    // device's own (kept outside the vault).
    void save_password_manager(Instance& a) {
        object passbolt{{"server_address", "https://pb.example.test"},
                        {"cli_path", fake.program().string()},
                        {"credentials", "quorv"},
                        {"mfa_mode", "none"},
                        {"passphrase_mode", "stored"},
                        {"passphrase", kKeyPassphrase},
                        {"passphrase_remember_secs", 600},
                        {"private_key", testpeers::kFakePassboltKey},
                        {"clear_private_key", false},
                        {"clear_passphrase", false},
                        {"clear_totp_secret", false}};
        a.ok("pwmanager_save_config", {{"config", object{{"enabled", true}, {"passbolt", passbolt}}}});
    }

    void write_everything(Instance& a) {
        a.ok("settings_save_all", {{"settings",
                                    {{"openrouterApiKey", "sk-or-1"},
                                     {"openrouterUrl", "https://or.test"},
                                     {"defaultAiModel", "m1"}}}});
        a.ok("settings_set", {{"key", "terminal.font"}, {"value", "Mono 12"}});
        a.ok("share_set_enabled", {{"enabled", true}});
        save_password_manager(a);
        a.ok("vault_save_settings", {{"settings", {{"syncEnabled", false}, {"theme", "dusk"}}}});
        object ref{{"provider", "passbolt"}, {"entry_id", kEntry}, {"confirm", true}};
        object session{{"name", "Prod web"},
                       {"host", "127.0.0.1"},
                       {"port", 22},
                       {"username", "ops"},
                       {"authMethod", object{{"type", "Password"}, {"password_ref", ref}}},
                       {"tags", boost::json::array{}}};
        session_id = std::string(a.ok("session_create", session).at("id").as_string());
    }

    // The password the connect of the saved session gets from the manager, or the refusal.
    std::string connect_password(Instance& instance) {
        std::string out;
        instance.runtime().block_on([&]() -> boost::asio::awaitable<void> {
            auto loaded = co_await sessions::load_saved_session(instance.state->vault_lock, session_id);
            if (!loaded) {
                out = "load: " + loaded.message();
                co_return;
            }
            const sessions::SecretRef* ref = sessions::find_ref_slot(*loaded, "password");
            if (ref == nullptr) {
                out = "no reference";
                co_return;
            }
            auto password = co_await pwmanager::resolve_confirmed_secret_ref(
                state::pwmanager_store(*instance.state), *ref, nullptr);
            out = password ? *password : "refused: " + password.message();
        }());
        return out;
    }

    // The AI key as the chat commands read it from the settings vault (the page never gets it).
    std::string stored_ai_key(Instance& instance) {
        std::string out;
        instance.runtime().block_on([&]() -> boost::asio::awaitable<void> {
            auto vault = co_await instance.state->vault_lock->lock();
            const std::optional<std::string> vault_id = settings::find_settings_vault(vault->manager);
            if (!vault_id) {
                out = "no settings vault";
                co_return;
            }
            auto key = co_await settings::read_setting(vault->manager, *vault_id,
                                                       std::string(settings::kAiSettingKeys[0]));
            out = key ? std::string(key->view()) : "no key";
        }());
        return out;
    }

    void expect_everything(Instance& instance, const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(instance.ok("settings_get_all"),
                  boost::json::parse(
                      R"({"openrouterApiKey":null,"openrouterUrl":"https://or.test","defaultAiModel":"m1",)"
                      R"("hasOpenrouterApiKey":true})"));
        EXPECT_EQ(stored_ai_key(instance), "sk-or-1");
        EXPECT_EQ(instance.ok("settings_get", {{"key", "terminal.font"}}), json("Mono 12"));
        EXPECT_EQ(instance.ok("share_load").at("enabled"), json(true));
        const json config = instance.ok("pwmanager_get_config");
        EXPECT_EQ(config.at("enabled"), json(true)) << config;
        EXPECT_EQ(instance.ok("vault_get_settings").at("theme"), json("dusk"));
        EXPECT_EQ(connect_password(instance), kEntryPassword);
    }

    testpeers::FakePassbolt fake;
    std::string session_id;
};

TEST_F(CloudSettingsSyncTest, EverySettingReadsBackAfterSwitchOnRestartOnASecondDeviceAndAfterSwitchOff) {
    auto a = start(home_a);
    a->first_run(kPassword);
    write_everything(*a);
    expect_everything(*a, "before personal sync");
    const std::string bundle = (home_a.root() / "device.quorvbackup").string();
    a->ok("vault_export_backup", {{"file_path", bundle}, {"export_password", "export password 1"}});

    const object pair{{"sync_url", front->url()}, {"sync_token", server->make_token()}};
    ASSERT_EQ(a->ok("vault_set_personal_sync", pair), json(nullptr));
    const std::string unified = recorded_unified_vault(a->data_dir());
    ASSERT_FALSE(unified.empty());
    expect_everything(*a, "after the switch-on");

    a.reset();
    a = start(home_a);
    ASSERT_EQ(a->ok("vault_unlock", {{"password", kPassword}}), json(true));
    expect_everything(*a, "after a restart");

    // The second device: the same identity from the backup, switched on against the same database.
    start(home_b)->ok(
        "vault_import_backup",
        {{"file_path", bundle}, {"export_password", "export password 1"}, {"master_password", kPassword}});
    auto b = start(home_b);
    ASSERT_EQ(b->ok("vault_unlock", {{"password", kPassword}}), json(true));
    save_password_manager(*b);
    b->ok("vault_set_personal_sync", pair);
    ASSERT_EQ(recorded_unified_vault(b->data_dir()), unified);
    expect_everything(*b, "on the second device");

    // Written while synced: one device writes, the other reads it; removal removes it for both.
    b->ok("settings_set", {{"key", "terminal.font"}, {"value", "Mono 14"}});
    EXPECT_EQ(a->ok("settings_get", {{"key", "terminal.font"}}), json("Mono 14"));
    a->ok("settings_delete", {{"key", "terminal.font"}});
    EXPECT_EQ(b->ok("settings_get", {{"key", "terminal.font"}}), json(nullptr));

    // A value an earlier build kept in the cloud vault under the bare key is found, changed and
    // removed with every other copy of the key.
    a->with_store([&](vault::VaultManager& manager) -> boost::asio::awaitable<void> {
        Status put = co_await manager.put_secret(unified, "openrouter_url", "openrouter_url",
                                                 vault::SecretCategory::Kind::api_token,
                                                 crypto::SecretBytes::copy_of("https://bare.test"));
        EXPECT_TRUE(put.ok()) << put.message();
    });
    EXPECT_EQ(a->ok("settings_get", {{"key", "openrouter_url"}}), json("https://bare.test"));
    a->ok("settings_set", {{"key", "openrouter_url"}, {"value", "https://changed.test"}});
    EXPECT_EQ(b->ok("settings_get_all").at("openrouterUrl"), json("https://changed.test"));
    // The AI key was stored for the address before: a new address removes it on both devices.
    EXPECT_EQ(b->ok("settings_get_all").at("hasOpenrouterApiKey"), json(false));
    a->ok("settings_delete", {{"key", "openrouter_url"}});
    EXPECT_EQ(b->ok("settings_get_all").at("openrouterUrl"), json(nullptr));
    EXPECT_TRUE(server_rows("SELECT id FROM secrets WHERE name = 'openrouter_url'").empty());
    a->ok("settings_set", {{"key", "openrouter_url"}, {"value", "https://or.test"}});
    a->ok("settings_set", {{"key", "openrouter_api_key"}, {"value", "sk-or-1"}});
    a->ok("settings_set", {{"key", "terminal.font"}, {"value", "Mono 12"}});
    expect_everything(*b, "after writes while synced");

    // Off: the local vaults again, holding what was written before the switch-on.
    ASSERT_EQ(a->ok("vault_set_personal_sync", {{"sync_url", nullptr}, {"sync_token", nullptr}}),
              json(nullptr));
    expect_everything(*a, "after the switch-off");
}

}  // namespace
}  // namespace quorv::cloudtest
