// The settings commands and the single-setting operations, through the dispatcher on a real vault.
#include <boost/json/parse.hpp>

#include <chrono>
#include <future>
#include <optional>

#include "fixture.hpp"
#include "settings/settings.hpp"
#include "support/log_capture.hpp"

namespace quorv::settings::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// settings_set and settings_save_all answer with this text while locked; settings_delete has a
// shorter one.
constexpr const char* kLockedLong = "Vault is locked. Set a master password first.";
constexpr const char* kManaged = "This setting is managed in Settings → Password managers";
// The answer both for a locked vault and for one with nothing stored. openrouterApiKey is null
// even when a key is stored; hasOpenrouterApiKey is what tells the difference.
const json kAllNull = boost::json::parse(
    R"({"openrouterApiKey":null,"openrouterUrl":null,"defaultAiModel":null,"hasOpenrouterApiKey":false})");

class SettingsCommands : public SettingsApp {
  public:
    // Makes the store forget `__settings__` (closed and dropped from the recorded internal vaults).
    void forget_settings_vault() {
        // The id has to be looked up before the name is erased, as it is needed to close the
        // vault. The map of internal vaults is a copy, so the erasure takes effect when
        // restore_stored_vaults puts it back; the user vaults are passed through unchanged.
        with_store([](vault::VaultManager& manager) -> asio::awaitable<void> {
            std::optional<std::string> id = find_settings_vault(manager);
            if (!id) co_return;
            manager.close_vault(*id);
            auto internal = manager.internal_vault_ids();
            internal.erase(std::string(kSettingsVaultName));
            manager.restore_stored_vaults(manager.user_vaults(), std::move(internal));
        });
    }
    // The records of the settings vault: id, name and category.
    std::vector<vault::SecretMeta> records() {
        // An empty result means either no settings vault or one without records, so a test that
        // cares checks settings_vault() first.
        std::vector<vault::SecretMeta> out;
        // settings_vault takes the vault lock itself, so it is called before with_store and not
        // inside its callback.
        const std::optional<std::string> id = settings_vault();
        if (!id) return out;
        with_store([&](vault::VaultManager& manager) -> asio::awaitable<void> {
            auto listed = co_await manager.list_secrets(*id);
            EXPECT_TRUE(listed) << listed.message();
            if (listed) out = std::move(listed).value();
        });
        return out;
    }
    // Counts by name instead of looking one up, so that a second vault made under the same name
    // would show as 2.
    std::size_t vaults_named_settings() {
        std::size_t n = 0;
        with_store([&](vault::VaultManager& manager) -> asio::awaitable<void> {
            for (const auto& [name, id] : manager.vault_names()) n += name == kSettingsVaultName ? 1 : 0;
            co_return;
        });
        return n;
    }
};

TEST_F(SettingsCommands, ValuesRoundTripAsOneRecordPerKey) {
    first_run();
    // A key that was never set is answered with null, not with a rejection.
    EXPECT_EQ(ok("settings_get", key_arg("never.set")), json(nullptr));
    EXPECT_EQ(ok("settings_set", key_value("editor.font", "Iosevka")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg("editor.font")), json("Iosevka"));
    // The second write to the same key must replace the first; the record count below checks that
    // it added nothing.
    EXPECT_EQ(ok("settings_set", key_value("editor.font", R"({"size":12})")), json(nullptr));
    // JSON text is kept as text.
    EXPECT_EQ(ok("settings_get", key_arg("editor.font")), json(R"({"size":12})"));
    // Keys are byte for byte: case and blanks count.
    EXPECT_EQ(ok("settings_get", key_arg("Editor.font")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg(" editor.font")), json(nullptr));
    // The empty value is a value; the empty key is a key.
    EXPECT_EQ(ok("settings_set", key_value("blank", "")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg("blank")), json(""));
    EXPECT_EQ(ok("settings_set", key_value("", "empty key")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg("")), json("empty key"));
    EXPECT_EQ(ok("settings_set", key_value("unicode", "Grüße ✓")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg("unicode")), json("Grüße ✓"));

    // The loop counts on after the first match, so a duplicate left by the second write would give
    // 2. The key serves as both id and name of the record.
    int font_records = 0;
    for (const vault::SecretMeta& meta : records()) {
        if (meta.id != "editor.font") continue;
        ++font_records;
        EXPECT_EQ(meta.name, "editor.font");
        EXPECT_EQ(meta.category, "api_token");
    }
    EXPECT_EQ(font_records, 1);

    // A value of another JSON type never reaches the store.
    EXPECT_FALSE(shell->call("settings_set", R"({"key":"n","value":5})").resolved);
    EXPECT_FALSE(shell->call("settings_get", R"({"key":7})").resolved);
    // Null here shows that the refused number was not stored in some converted form.
    EXPECT_EQ(ok("settings_get", key_arg("n")), json(nullptr));

    EXPECT_EQ(ok("settings_delete", key_arg("editor.font")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg("editor.font")), json(nullptr));
    // Deleting a key that is already gone succeeds, so a caller need not check for it first.
    EXPECT_EQ(ok("settings_delete", key_arg("editor.font")), json(nullptr));
}

TEST_F(SettingsCommands, AKeyLongerThanANameIsRefused) {
    first_run();
    // Exactly 256 characters is the longest key accepted.
    const std::string longest(256, 'k');
    EXPECT_EQ(ok("settings_set", key_value(longest, "v")), json(nullptr));
    EXPECT_EQ(ok("settings_get", key_arg(longest)), json("v"));
    // One character over the limit: 257 characters, which are 258 bytes in UTF-8.
    const std::string longer = std::string(256, 'k') + "é";
    EXPECT_EQ(rejected("settings_set", key_value(longer, "v")),
              "Setting key is too long: at most 256 characters");
    // The limit is an error for writing only; reading such a key finds nothing and answers null.
    EXPECT_EQ(ok("settings_get", key_arg(longer)), json(nullptr));
    EXPECT_EQ(rejected("settings_set", key_value(std::string(100000, 'x'), "v")),
              "Setting key is too long: at most 256 characters");
}

TEST_F(SettingsCommands, AiSettingsAreThreeSingleSettings) {
    first_run();
    EXPECT_EQ(ok("settings_get_all"), kAllNull);
    // The chat commands take the key from the vault; without one they say so and send nothing.
    const std::string no_key =
        "No AI API key is set: enter one in Settings → AI (the vault must be unlocked).";
    EXPECT_EQ(rejected("ai_chat", R"({"request":{"url":"https://127.0.0.1:9/x","model":"m","messages":[]}})"),
              no_key);
    EXPECT_EQ(rejected("ai_fetch_models"), no_key);
    // The key can be written with the single-setting command, though reading it that way is
    // refused further down.
    ok("settings_set", key_value("openrouter_api_key", "sk-1"));
    EXPECT_EQ(
        ok("settings_get_all"),
        boost::json::parse(
            R"({"openrouterApiKey":null,"openrouterUrl":null,"defaultAiModel":null,"hasOpenrouterApiKey":true})"));
    // Only text members are written; null and absent ones leave the stored value; other members
    // (a reserved name included) are ignored.
    ok("settings_save_all",
       R"({"settings":{"openrouterUrl":"https://ai.example","defaultAiModel":"m1","password_managers":"x"}})");
    // The null leaves the address from the call before, while the model goes from m1 to m2.
    ok("settings_save_all", R"({"settings":{"openrouterUrl":null,"defaultAiModel":"m2"}})");
    EXPECT_EQ(ok("settings_get", key_arg("default_ai_model")), json("m2"));
    EXPECT_EQ(ok("settings_get", key_arg("password_managers_x")), json(nullptr));
    // The key was stored for no address (the service's own): a new address removes it, so that it
    // never goes where it was not entered for.
    EXPECT_EQ(
        ok("settings_get_all"),
        boost::json::parse(
            R"({"openrouterApiKey":null,)"
            R"("openrouterUrl":"https://ai.example","defaultAiModel":"m2","hasOpenrouterApiKey":false})"));
    // The array form, in member order; an empty string is a value.
    ok("settings_save_all", R"({"settings":["", null, "m3"]})");
    // The empty text lands on the API key, and an empty key counts as not stored; the null keeps
    // the address and m3 replaces m2.
    EXPECT_EQ(ok("settings_get_all"),
              boost::json::parse(
                  R"({"openrouterApiKey":null,"openrouterUrl":"https://ai.example","defaultAiModel":"m3",)"
                  R"("hasOpenrouterApiKey":false})"));
    // A member of another type, or given twice, refuses the whole record before anything is written.
    EXPECT_FALSE(
        shell->call("settings_save_all", R"({"settings":{"openrouterApiKey":"k","openrouterUrl":5}})")
            .resolved);
    // A repeated member is refused instead of letting the last one win.
    EXPECT_FALSE(
        shell->call("settings_save_all", R"({"settings":{"defaultAiModel":"a","defaultAiModel":"b"}})")
            .resolved);
    // The key is never read back: the page is told only whether one is stored.
    EXPECT_EQ(rejected("settings_get", key_arg("openrouter_api_key")),
              "The AI API key stays in the back end: it can be replaced or removed, not read back.");
    // Still m3: neither refused record changed the model.
    EXPECT_EQ(ok("settings_get", key_arg("default_ai_model")), json("m3"));
}

// Round 0 runs without an identity, then creates one, stores two values and locks. Round 1 repeats
// the same expectations, so it also shows that stored values stay hidden behind the lock.
TEST_F(SettingsCommands, LockedAnswers) {
    // No identity at all, then a locked one: the same answers.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ok("settings_get", key_arg("k")), json(nullptr));
        EXPECT_EQ(ok("settings_get_all"), kAllNull);
        EXPECT_EQ(rejected("settings_set", key_value("k", "v")), kLockedLong);
        // Refused even though there is nothing to write: the lock is checked whatever the record
        // holds.
        EXPECT_EQ(rejected("settings_save_all", R"({"settings":{}})"), kLockedLong);
        EXPECT_EQ(rejected("settings_delete", key_arg("k")), "Vault is locked");
        // This must come after the checks of round 0, which need the application without an
        // identity.
        if (round == 0) {
            first_run();
            ok("settings_set", key_value("k", "stored"));
            ok("settings_save_all", R"({"settings":{"openrouterUrl":"u"}})");
            lock();
        }
    }
    unlock();
    // The value from round 0 survived, so the write of "v" refused in round 1 left no trace.
    EXPECT_EQ(ok("settings_get", key_arg("k")), json("stored"));
    EXPECT_EQ(ok("settings_get", key_arg("openrouter_url")), json("u"));
}

TEST_F(SettingsCommands, ReservedKeysAreRefusedWhateverTheVault) {
    struct KeyCase {
        const char* key;
        bool reserved;
    };
    // Reserved are the exact key password_managers and whatever starts with "pwmanager." including
    // the dot. The match is case-sensitive and trims nothing: "pwmanager." is reserved, while
    // "pwmanager" and " pwmanager.x" are ordinary keys.
    const KeyCase cases[] = {{"password_managers", true},
                             {"pwmanager.", true},
                             {"pwmanager.passbolt.passphrase", true},
                             {"pwmanager", false},
                             {"PWMANAGER.passbolt", false},
                             {"password_manager", false},
                             {"password_managers.extra", false},
                             {" pwmanager.x", false}};
    // The flag changes what is expected of ordinary keys only; reserved ones get the same refusal
    // in each state.
    auto check_all = [&](bool unlocked) {
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.key);
            if (c.reserved) {
                EXPECT_EQ(rejected("settings_get", key_arg(c.key)), kManaged);
                EXPECT_EQ(rejected("settings_set", key_value(c.key, "v")), kManaged);
                EXPECT_EQ(rejected("settings_delete", key_arg(c.key)), kManaged);
            } else if (unlocked) {
                EXPECT_EQ(ok("settings_set", key_value(c.key, "v")), json(nullptr));
                EXPECT_EQ(ok("settings_get", key_arg(c.key)), json("v"));
                // Removing the key again leaves nothing behind that the later locked pass could be
                // confused by.
                EXPECT_EQ(ok("settings_delete", key_arg(c.key)), json(nullptr));
            } else {
                EXPECT_EQ(ok("settings_get", key_arg(c.key)), json(nullptr));
                EXPECT_EQ(rejected("settings_set", key_value(c.key, "v")), kLockedLong);
            }
        }
    };
    // Three states in turn: no identity, unlocked, and locked with an identity.
    check_all(false);
    first_run();
    check_all(true);
    lock();
    check_all(false);
}

TEST_F(SettingsCommands, ReservedKeyAnswersWhileAnotherTaskHoldsTheVault) {
    first_run();
    // The guard lives outside the coroutine, so the vault stays locked after block_on has
    // returned.
    std::optional<runtime::Mutex<identity::VaultState>::Guard> held;
    auto vaults = state->vault_lock;
    shell->runtime().block_on([&]() -> asio::awaitable<void> { held.emplace(co_await vaults->lock()); }());

    // invoke hands back a future instead of waiting as call does, which lets the test watch a
    // command that is held up.
    auto reserved = shell->invoke("settings_get", key_arg("pwmanager.x"));
    // ASSERT, because get() on an answer that isn't ready would block the test.
    ASSERT_EQ(reserved.answer.wait_for(30s), std::future_status::ready);
    const test::Answer refused = reserved.answer.get();
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(boost::json::parse(refused.json), json(kManaged));

    auto ordinary = shell->invoke("settings_get", key_arg("plain"));
    // An ordinary key has to look into the vault, so its answer must still be pending. The wait
    // costs the full 200 ms when the test passes.
    EXPECT_EQ(ordinary.answer.wait_for(200ms), std::future_status::timeout);
    // The guard must go before the next wait; while it is held the command can't finish.
    held.reset();
    ASSERT_EQ(ordinary.answer.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(ordinary.answer.get().resolved);
}

TEST_F(SettingsCommands, AFailingDeletionIsReported) {
    auto& log = test::LogCapture::get("info");
    first_run();
    ok("settings_set", key_value("kept", "v"));
    // The trigger aborts the DELETE of this one id, which makes SQLite report the given text as
    // the error. It is installed after the value was stored and leaves other records alone.
    sql_on_settings_vault(
        "CREATE TRIGGER keep_kept BEFORE DELETE ON secrets WHEN OLD.id = 'kept' "
        "BEGIN SELECT RAISE(ABORT, 'kept stays'); END;");
    // Cleared here so that the counts below cover the deletions and not the setup.
    log.clear();
    const std::string refused = rejected("settings_delete", key_arg("kept"));
    EXPECT_TRUE(refused.starts_with("Database error: ")) << refused;
    EXPECT_NE(refused.find("kept stays"), std::string::npos) << refused;
    // The success line must not be logged for a deletion that failed.
    EXPECT_EQ(log.count("Deleted setting: kept"), 0u);
    EXPECT_EQ(ok("settings_get", key_arg("kept")), json("v"));

    // A missing key is no failure and is logged as deleted.
    EXPECT_EQ(ok("settings_delete", key_arg("absent")), json(nullptr));
    EXPECT_EQ(log.count("Deleted setting: absent"), 1u);

    // A settings vault the store knows but has not open: its own sentence.
    const std::string id = settings_vault().value_or("");
    // Unlike forget_settings_vault, this closes the vault but leaves its name recorded, so the
    // lookup still finds an id and the deletion then fails on the closed vault.
    with_store([&](vault::VaultManager& manager) -> asio::awaitable<void> {
        manager.close_vault(id);
        co_return;
    });
    EXPECT_EQ(rejected("settings_delete", key_arg("kept")), "Vault not found: " + id);
}

TEST_F(SettingsCommands, SaveAllStopsAtTheFirstFailedWrite) {
    auto& log = test::LogCapture::get("info");
    first_run();
    // An old model is needed to tell "not written" from "never set" after the failed save.
    ok("settings_set", key_value("default_ai_model", "old-model"));
    sql_on_settings_vault(
        "CREATE TRIGGER no_url BEFORE INSERT ON secrets WHEN NEW.id = 'openrouter_url' "
        "BEGIN SELECT RAISE(ABORT, 'no url here'); END;");
    log.clear();
    // The members are written in the order key, address, model. The trigger stops the second
    // write, so the first is already stored and the third is never tried.
    const std::string refused = rejected(
        "settings_save_all",
        R"({"settings":{"openrouterApiKey":"new-key","openrouterUrl":"https://x","defaultAiModel":"new-model"}})");
    EXPECT_NE(refused.find("no url here"), std::string::npos) << refused;
    // No rollback: the new key is there, the address is missing and the model is still the old
    // one.
    EXPECT_EQ(ok("settings_get_all"),
              boost::json::parse(R"({"openrouterApiKey":null,"openrouterUrl":null,)"
                                 R"("defaultAiModel":"old-model","hasOpenrouterApiKey":true})"));
    EXPECT_EQ(log.count("Saved all settings"), 0u);

    // settings_set reports the same failure and logs nothing.
    EXPECT_NE(rejected("settings_set", key_value("openrouter_url", "https://y")).find("no url here"),
              std::string::npos);
    EXPECT_EQ(log.count("Saved setting: openrouter_url"), 0u);
    // A write that succeeds is logged once, which shows that the zero counts above don't come from
    // a silent log.
    ok("settings_set", key_value("other", "fine"));
    EXPECT_EQ(log.count("Saved setting: other"), 1u);
    // Values never reach the log.
    EXPECT_EQ(log.count("new-key"), 0u);
    EXPECT_EQ(log.count("fine"), 0u);
}

TEST_F(SettingsCommands, WithoutASettingsVault) {
    first_run();
    forget_settings_vault();
    // The rest of the test means nothing if the vault is still known, so it stops here in that
    // case.
    ASSERT_FALSE(settings_vault());
    // Reading and deleting never create it.
    EXPECT_EQ(ok("settings_get", key_arg("k")), json(nullptr));
    EXPECT_EQ(ok("settings_get_all"), kAllNull);
    EXPECT_EQ(ok("settings_delete", key_arg("k")), json(nullptr));
    EXPECT_FALSE(settings_vault());
    // Saving with nothing to write still makes it, once.
    EXPECT_EQ(ok("settings_save_all", R"({"settings":{}})"), json(nullptr));
    // The vault is made by the save itself, not by the first record; it is still empty at this
    // point.
    ASSERT_TRUE(settings_vault());
    EXPECT_TRUE(records().empty());
    ok("settings_set", key_value("a", "1"));
    ok("settings_set", key_value("b", "2"));
    // Both writes must find the vault made above; creating one per write would give a higher
    // count.
    EXPECT_EQ(vaults_named_settings(), 1u);
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(SettingsCommands, OperationsReadOnlyUtf8AndNeverCreateTheVaultToRead) {
    first_run();
    forget_settings_vault();
    with_store([](vault::VaultManager& manager) -> asio::awaitable<void> {
        // The operations are called directly on the manager, so the whole sequence runs in one
        // coroutine under a single hold of the vault lock.
        std::optional<crypto::SecretBytes> missing = co_await get_setting(manager, "k");
        EXPECT_FALSE(missing);
        Status deleted = co_await delete_setting(manager, "k");
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(find_settings_vault(manager));

        Status first = co_await set_setting(manager, "k", crypto::SecretBytes::copy_of("one"));
        EXPECT_TRUE(first) << first.message();
        const std::optional<std::string> id = find_settings_vault(manager);
        EXPECT_TRUE(id);
        // EXPECT doesn't stop the coroutine, so it leaves by hand before the id is dereferenced.
        if (!id) co_return;
        Status second = co_await set_setting(manager, "k", crypto::SecretBytes::copy_of(""));
        EXPECT_TRUE(second);
        std::optional<crypto::SecretBytes> empty = co_await get_setting(manager, "k");
        // A stored empty value gives an optional that holds an empty secret, while a missing key
        // gives no value at all.
        EXPECT_TRUE(empty && empty->empty());

        // Bytes that are not UTF-8 read as nothing; a record of another category keeps it when written.
        const std::uint8_t bad[] = {0x66, 0xff, 0xfe};
        // Written through the manager because the record has to be a note with raw bytes, which a
        // setting written as new would not be.
        Status put = co_await manager.put_secret(*id, "raw", "raw", vault::SecretCategory::Kind::note,
                                                 crypto::SecretBytes::copy_of(std::span(bad)));
        EXPECT_TRUE(put);
        std::optional<crypto::SecretBytes> unreadable = co_await read_setting(manager, *id, "raw");
        EXPECT_FALSE(unreadable);
        Status rewritten = co_await write_setting(manager, *id, "raw", crypto::SecretBytes::copy_of("fixed"));
        EXPECT_TRUE(rewritten);
        std::optional<crypto::SecretBytes> fixed = co_await read_setting(manager, *id, "raw");
        EXPECT_TRUE(fixed && fixed->view() == "fixed");
        auto listed = co_await manager.list_secrets(*id);
        EXPECT_TRUE(listed);
        if (!listed) co_return;
        // The records are k and raw: the second write to each of them replaced the first.
        EXPECT_EQ(listed->size(), 2u);
        for (const vault::SecretMeta& meta : *listed)
            EXPECT_EQ(meta.category, meta.id == "raw" ? "note" : "api_token") << meta.id;

        // A settings vault whose key does not unwrap refuses the write with the store's text.
        manager.lock();
        Result<std::string> refused = co_await settings_vault_id(manager);
        EXPECT_FALSE(refused);
        Status not_written = co_await set_setting(manager, "k2", crypto::SecretBytes::copy_of("x"));
        EXPECT_FALSE(not_written);
        // The messages are compared only when both calls failed, as only then do both carry an
        // error.
        if (refused || not_written) co_return;
        EXPECT_EQ(not_written.message(), refused.message());
    });
}

}  // namespace
}  // namespace quorv::settings::testing
