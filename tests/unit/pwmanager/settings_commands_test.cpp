// pwmanager_get_config and pwmanager_save_config through the real dispatcher, on a real vault and
// data directory.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "pwmanager/config.hpp"
#include "pwmanager/config_validate.hpp"
#include "pwmanager/resolve.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"
#include "state/pwmanager_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::pwmanager {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Calls the password manager settings commands through a test shell and then looks at what they
// left behind: the JSON answer, the vault's settings, the device file, the log and the remembered
// passphrases. The shell and the fixture's helpers share one application state, so a value put
// straight into the vault is what the next command reads. The helpers reach the vault through its
// lock, on the shell's runtime. A test starts with a locked vault and has to call unlock() before
// it expects a command to succeed.
const std::string kFixtureKey =
    std::string(kArmorHeader) + "\\nFIXTURE-KEY-MATERIAL\\n" + std::string(kArmorTail);
// The inner quotes belong to the value: a refusal arrives as a JSON string and is compared as raw
// JSON.
constexpr const char* kLocked = "\"The vault is locked. Unlock Quorv first.\"";

class SettingsCommands : public ::testing::Test {
  protected:
    SettingsCommands()
        : state(state::AppState::create(home.data_dir())), shell(test::TestShell::create(state)) {}
    ~SettingsCommands() override { shell.reset(); }

    // Takes the place of a sign-in: the manager gets a random user id and two random keys, and
    // then its vaults are prepared. Nothing is carried over from one test to another.
    void unlock() {
        with_manager([](vault::VaultManager& manager) -> asio::awaitable<void> {
            std::array<std::uint8_t, 32> kek{};
            std::array<std::uint8_t, 32> secret{};
            crypto::fill_random(kek);
            crypto::fill_random(secret);
            manager.set_user_uuid(crypto::random_uuid_v4());
            manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                      crypto::Shielded::from_key_bytes(secret));
            Status prepared = co_await manager.prepare_vaults();
            // EXPECT and not ASSERT, because a failed ASSERT does a plain return, which a
            // coroutine does not allow.
            EXPECT_TRUE(prepared.ok()) << (prepared.ok() ? "" : prepared.message());
        });
    }
    // Runs f with the vault's lock held and blocks the test until f has finished. The manager is
    // only f's to use until then, so f must not keep the reference.
    void with_manager(const std::function<asio::awaitable<void>(vault::VaultManager&)>& f) {
        auto vaults = state->vault_lock;
        // Capturing by reference works because block_on waits: the lambda and the locals it refers
        // to live until this whole statement ends.
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            auto guard = co_await vaults->lock();
            co_await f(guard->manager);
        }());
    }
    std::optional<std::string> stored(const std::string& key) {
        std::optional<std::string> out;
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto value = co_await settings::get_setting(m, key);
            // Copied into a string of its own, since the value ends with the coroutine while the
            // result is used after it.
            if (value) out = std::string(value->view());
        });
        return out;
    }
    // Writes past the save command and its checks, which lets a test start from a record of its
    // own making.
    void store(const std::string& key, const std::string& value) {
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            Status s = co_await settings::set_setting(m, key, crypto::SecretBytes::copy_of(value));
            EXPECT_TRUE(s.ok());
        });
    }
    // The passbolt text is pasted in as it stands, so it must be a complete JSON object. For
    // example, save("{}", false) sends {"config":{"enabled":false,"passbolt":{}}}.
    test::Answer save(const std::string& passbolt, bool enabled = true) {
        return shell->call("pwmanager_save_config", R"({"config":{"enabled":)" +
                                                        std::string(enabled ? "true" : "false") +
                                                        R"(,"passbolt":)" + passbolt + "}}");
    }
    fs::path device_file() const { return device_settings_path(home.data_dir()); }
    std::string device_text() const {
        std::ifstream in(device_file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The order of these members matters: the state is created in the home's folder and the shell
    // from the state, and members are initialized in the order of declaration.
    test::TempHome home;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<test::TestShell> shell;
};

TEST_F(SettingsCommands, LockedVaultRefusesReadingAndSavingButChecksInputFirst) {
    auto read = shell->call("pwmanager_get_config");
    EXPECT_FALSE(read.resolved);
    EXPECT_EQ(read.json, kLocked);
    // The vault is still locked, yet the answer is about the address: input is checked before the
    // vault is needed.
    auto bad = save(R"({"server_address":"http://pb.example.com"})");
    EXPECT_EQ(bad.json, "\"The server address must start with https://\"");
    auto locked = save(R"({"server_address":"https://pb.example.com"})");
    EXPECT_FALSE(locked.resolved);
    EXPECT_EQ(locked.json, kLocked);
    // The refusal for the locked vault comes before the device file is touched, so no half of a
    // save remains.
    EXPECT_FALSE(fs::exists(device_file()));
}

TEST_F(SettingsCommands, DefaultsWhenNothingIsStored) {
    unlock();
    // Without any record the default mode "ask" applies even though a passphrase is stored. A
    // record that exists but lacks a mode is read as "stored" instead, as the test for the ask
    // mode shows.
    store(std::string(kPassphraseKey), "old stored passphrase");
    auto read = shell->call("pwmanager_get_config");
    ASSERT_TRUE(read.resolved) << read.json;
    EXPECT_EQ(read.json,
              R"({"enabled":false,"passbolt":{"cli_path":null,"credentials":"quorv","server_address":"",)"
              R"("mfa_mode":"none","timeout_secs":60,"has_private_key":false,"has_passphrase":true,)"
              R"("has_totp_secret":false,"passphrase_mode":"ask","passphrase_remember_secs":900,)"
              R"("passphrase_cached":false}})");
}

TEST_F(SettingsCommands, SaveStoresSecretsApartAndAnswersWithoutThem) {
    unlock();
    auto& log = test::LogCapture::get();
    // Cleared so that the count and the search for secrets below cover this save alone.
    log.clear();
    // The values are sent untidy to show how they are stored: the host PB becomes pb and the final
    // slash goes, "jbsw y3dp ehpk 3pxp" becomes "JBFHX9CSUMMI2IFV", and a timeout of 5 is raised
    // to 10.
    auto answer =
        save(R"({"server_address":"https://PB.example.com/","credentials":"quorv","mfa_mode":"totp_secret",)"
             R"("passphrase_mode":"stored","passphrase":"FIXTURE-PASSPHRASE","private_key":")" +
             kFixtureKey + R"(","totp_secret":"jbsw y3dp ehpk 3pxp","timeout_secs":5})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json,
              R"({"enabled":true,"passbolt":{"cli_path":null,"credentials":"quorv",)"
              R"("server_address":"https://pb.example.com","mfa_mode":"totp_secret","timeout_secs":10,)"
              R"("has_private_key":true,"has_passphrase":true,"has_totp_secret":true,)"
              R"("passphrase_mode":"stored","passphrase_remember_secs":900,"passphrase_cached":false}})");
    EXPECT_EQ(stored(std::string(kPassphraseKey)), "FIXTURE-PASSPHRASE");
    EXPECT_EQ(stored(std::string(kTotpSecretKey)), "JBFHX9CSUMMI2IFV");
    // Only the middle line of the key is looked for, so this does not fix how line breaks are
    // stored. A missing key turns into text without the marker and fails the check.
    EXPECT_NE(stored(std::string(kPrivateKeyKey)).value_or("").find("FIXTURE-KEY-MATERIAL"),
              std::string::npos);
    // Secrets have settings of their own, and this record carries neither them nor the has_ flags,
    // which the view works out.
    EXPECT_EQ(
        stored(std::string(kConfigKey)),
        R"({"enabled":true,"passbolt":{"credentials":"quorv","server_address":"https://pb.example.com",)"
        R"("mfa_mode":"totp_secret","timeout_secs":10,"passphrase_mode":"stored","passphrase_remember_secs":900}})");
    EXPECT_EQ(log.count("pwmanager: saved configuration enabled=true credentials=Quorv mfa=TotpSecret "
                        "passphrase=Stored remember=900s"),
              1u);
    // The fixture values carry marker words, so a plain search of the captured lines finds a
    // secret that was logged.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("FIXTURE"), std::string::npos) << line;
        EXPECT_EQ(line.find("JBSWY3DP"), std::string::npos) << line;
    }
    // Clearing: the flags win over sent values, and the view follows.
    auto cleared = save(R"({"passphrase_mode":"stored","passphrase":"another","clear_passphrase":true,)"
                        R"("clear_totp_secret":true,"clear_private_key":true})");
    ASSERT_TRUE(cleared.resolved) << cleared.json;
    // The three flags stand next to each other in the view, so one search checks them all.
    EXPECT_NE(cleared.json.find(R"("has_private_key":false,"has_passphrase":false,"has_totp_secret":false)"),
              std::string::npos);
    // Clearing removes the setting itself, so reading it gives nothing.
    EXPECT_FALSE(stored(std::string(kPassphraseKey)).has_value());
}

TEST_F(SettingsCommands, AskModeClearsThePassphraseOnlyWhenItWasStored) {
    unlock();
    // No mode in the record and a passphrase stored: it was "stored", so "ask" deletes it.
    store(std::string(kConfigKey), R"({"enabled":true,"passbolt":{}})");
    store(std::string(kPassphraseKey), "FIXTURE-PASSPHRASE");
    auto read = shell->call("pwmanager_get_config");
    EXPECT_NE(read.json.find(R"("passphrase_mode":"stored")"), std::string::npos) << read.json;
    // The passphrase sent along is not kept: in this mode the old one is deleted and no new one
    // takes its place.
    auto answer = save(R"({"passphrase_mode":"ask","passphrase":"dropped"})");
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_FALSE(stored(std::string(kPassphraseKey)).has_value());
    EXPECT_NE(answer.json.find(R"("has_passphrase":false,"has_totp_secret":false,"passphrase_mode":"ask")"),
              std::string::npos);
    // The record already said "ask": a passphrase key that is still there stays.
    store(std::string(kPassphraseKey), "left alone");
    ASSERT_TRUE(save(R"({"passphrase_mode":"ask"})").resolved);
    // It is the change from "stored" to "ask" that deletes, not the mode "ask" by itself.
    EXPECT_EQ(stored(std::string(kPassphraseKey)), "left alone");
    // The explicit flag deletes even without a change of mode.
    ASSERT_TRUE(save(R"({"passphrase_mode":"ask","clear_passphrase":true})").resolved);
    EXPECT_FALSE(stored(std::string(kPassphraseKey)).has_value());
}

TEST_F(SettingsCommands, DeviceFileIsWrittenOnlyWhenThePathChanges) {
    unlock();
    // The extra key "marker" would be lost in a rewrite, so finding it later proves that the file
    // was left alone.
    fs::create_directories(device_file().parent_path());
    { std::ofstream(device_file()) << R"({"passbolt_cli_path":"/opt/pb/passbolt","marker":1})"; }
    // Same path (disabled, so the program is not vetted): the file stays as it is.
    ASSERT_TRUE(save(R"({"cli_path":" /opt/pb/passbolt "})", false).resolved);
    // The path was sent with blanks around it, so it is trimmed before it is compared with the one
    // on file.
    EXPECT_EQ(device_text(), R"({"passbolt_cli_path":"/opt/pb/passbolt","marker":1})");
    auto read = shell->call("pwmanager_get_config");
    EXPECT_NE(read.json.find(R"("cli_path":"/opt/pb/passbolt")"), std::string::npos);
    // Enabled with the unchanged path: still not vetted, still not written.
    ASSERT_TRUE(save(R"({"cli_path":"/opt/pb/passbolt"})", true).resolved);
    EXPECT_EQ(device_text(), R"({"passbolt_cli_path":"/opt/pb/passbolt","marker":1})");
    // Enabled with a new path: vetted, and refused before anything is written.
    auto refused = save(R"({"cli_path":"/opt/other/passbolt","server_address":"https://x.example"})", true);
    // Only the start is compared, because an installation hint follows. The command's answer lacks
    // the "Passbolt: " that verify_passbolt_cli puts in front.
    EXPECT_EQ(refused.json.find("\"no CLI at /opt/other/passbolt. Install"), 0u) << refused.json;
    EXPECT_EQ(device_text(), R"({"passbolt_cli_path":"/opt/pb/passbolt","marker":1})");
    // The address sent in the same request did not reach the vault either, so a refused path stops
    // the whole save.
    EXPECT_EQ(stored(std::string(kConfigKey)).value_or("").find("x.example"), std::string::npos);
    // No path any more: written with null.
    ASSERT_TRUE(save(R"({})", true).resolved);
    // A request without cli_path means "no path", not "leave it as it is". The marker is gone, as
    // the file is written anew as a whole.
    EXPECT_EQ(device_text(), "{\n  \"passbolt_cli_path\": null\n}");
}

TEST_F(SettingsCommands, ArgumentsTheReaderRefuses) {
    unlock();
    // The first two lack "enabled" and "passbolt". Both are required here, whereas the stored
    // record may lack them and take defaults. The others hold an unknown word and a negative
    // number.
    for (std::string args : {R"({"config":{"passbolt":{}}})", R"({"config":{"enabled":true}})",
                             R"({"config":{"enabled":true,"passbolt":{"credentials":"vault"}}})",
                             R"({"config":{"enabled":true,"passbolt":{"timeout_secs":-1}}})"}) {
        auto answer = shell->call("pwmanager_save_config", args);
        EXPECT_FALSE(answer.resolved) << args;
    }
    EXPECT_FALSE(stored(std::string(kConfigKey)).has_value());
}

TEST_F(SettingsCommands, ASaveForgetsRememberedPassphrases) {
    unlock();
    auto& memory = state->prompter->tables().passphrase_memory;
    // Puts one entry into the memory that the running commands use. A failed ASSERT in here leaves
    // only the lambda, which is why the size is checked after the first call.
    auto remember = [&] {
        std::string typed = "remembered";
        auto sealed = prompts::protect_entered_passphrase(typed);
        ASSERT_TRUE(sealed.ok());
        // The number 1 is not taken from any settings, so the test shows that a save drops entries
        // whatever they were kept for. Sixty seconds keeps the entry from running out during the
        // test.
        memory.keep(1, std::make_shared<const prompts::EnteredPassphrase>(std::move(*sealed)),
                    memory.generation(), std::chrono::seconds(60));
    };
    remember();
    ASSERT_EQ(memory.size(), 1u);
    ASSERT_TRUE(save(R"({})").resolved);
    EXPECT_EQ(memory.size(), 0u);
    // A refused save changes nothing.
    remember();
    EXPECT_FALSE(save(R"({"server_address":"ftp://x"})").resolved);
    EXPECT_EQ(memory.size(), 1u);
}

TEST_F(SettingsCommands, TheViewTellsWhetherAnAskedPassphraseIsRemembered) {
    unlock();
    // Saved before anything is remembered, because a save empties the memory.
    ASSERT_TRUE(save(R"({"server_address":"https://pb.example.com","passphrase_mode":"ask",)"
                     R"("private_key":")" +
                     kFixtureKey + R"("})")
                    .resolved);
    // Asks for a fresh view on each call, so both checks see the memory as it is at that moment.
    auto cached = [&] {
        auto read = shell->call("pwmanager_get_config");
        EXPECT_TRUE(read.resolved) << read.json;
        return read.json.find(R"("passphrase_cached":true)") != std::string::npos;
    };
    EXPECT_FALSE(cached());
    // Filled inside the coroutine and checked outside it, where ASSERT may end the test.
    std::optional<PasswordManagerSettings> settings;
    auto app = state;
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto loaded = co_await load_password_manager_settings(state::pwmanager_store(*app));
        EXPECT_TRUE(loaded.ok());
        if (loaded) settings.emplace(std::move(loaded).value());
    }());
    ASSERT_TRUE(settings.has_value());
    std::string typed = "remembered";
    auto sealed = prompts::protect_entered_passphrase(typed);
    ASSERT_TRUE(sealed.ok());
    auto& memory = state->prompter->tables().passphrase_memory;
    // Kept under the fingerprint of the settings as they were loaded after the save. Saving again
    // between this and the last check would drop the entry.
    memory.keep(settings_fingerprint(*settings),
                std::make_shared<const prompts::EnteredPassphrase>(std::move(*sealed)), memory.generation(),
                std::chrono::seconds(60));
    EXPECT_TRUE(cached());
}

}  // namespace
}  // namespace quorv::pwmanager
