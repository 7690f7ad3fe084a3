// Automatic unlock through the key store copy and its fallback, the consistency check of a key
// from elsewhere, and export, reset and import.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/identity_file.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::identity {
namespace {

using test::Fixture;
using test::LogCapture;

const std::string kMissing =
    "Keychain key missing - your data exists but the encryption key was lost from the OS keychain. Use "
    "'Import "
    "Identity' to restore from backup.";

std::string create(Fixture& f, const std::string& password) {
    auto id = f.run(f.identity().create_identity(password));
    EXPECT_TRUE(id.ok()) << id.message();
    f.restart();
    return id.ok() ? *id : std::string();
}

TEST(AutoUnlock, UsesTheKeyStoreCopy) {
    Fixture f;
    create(f, "pw");
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_TRUE(*unlocked);
    EXPECT_TRUE(f.identity().unlocked());
}

TEST(AutoUnlock, DoesNothingWhileTheUserLockedTheVault) {
    Fixture f;
    create(f, "pw");
    f.identity().set_locked_by_user(true);
    std::filesystem::remove(f.dir() / "vault_identity.json");  // not even read
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_TRUE(unlocked.ok());
    EXPECT_FALSE(*unlocked);
}

TEST(AutoUnlock, WithoutIdentity) {
    Fixture f;
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.message(), "Identity not initialized");
}

TEST(AutoUnlock, MissingCopyFallsBackToTheEmptyPasswordAndPutsTheKeyBack) {
    Fixture f;
    const std::string id = create(f, "");
    const std::string copy = *f.keystore->peek("quorv-vault", id);
    ASSERT_TRUE(f.keystore->remove("quorv-vault", id) == std::nullopt);
    LogCapture::get().clear();
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_TRUE(unlocked.ok()) << unlocked.message();
    EXPECT_TRUE(*unlocked);
    EXPECT_EQ(LogCapture::get().count("auto_unlock: the vault key was missing from the OS keychain (" +
                                      kMissing + "); opened with the identity's stored key and put it back"),
              1u);
    EXPECT_EQ(f.keystore->peek("quorv-vault", id), copy);
}

TEST(AutoUnlock, MissingCopyWithARealPasswordFailsAndStaysLocked) {
    Fixture f;
    const std::string id = create(f, "pw");
    ASSERT_TRUE(f.keystore->remove("quorv-vault", id) == std::nullopt);
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.message(), kMissing);
    EXPECT_FALSE(f.identity().unlocked());
}

TEST(AutoUnlock, NoKeyStoreFallsBackOrReportsIt) {
    for (const std::string password : {"", "pw"}) {
        Fixture f;
        create(f, password);
        f.keystore->set_setup_failure(
            "The name org.freedesktop.secrets was not provided by any .service files");
        f.restart();
        auto unlocked = f.run(f.identity().auto_unlock());
        if (password.empty()) {
            ASSERT_TRUE(unlocked.ok()) << unlocked.message();
            EXPECT_TRUE(*unlocked);
        } else {
            ASSERT_FALSE(unlocked.ok());
            EXPECT_EQ(
                unlocked.message(),
                "No OS keychain available (The name org.freedesktop.secrets was not provided by any .service "
                "files). On Linux this usually means no Secret Service provider is running - start "
                "gnome-keyring-daemon or kwallet, or unlock the vault with your password instead.");
        }
    }
}

struct CopyCase {
    const char* name;
    std::string (*copy)();
    const char* error;
};

class AutoUnlockCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(AutoUnlockCopy, DamagedCopyFailsWithoutTheFallback) {
    Fixture f;
    const std::string id = create(f, "");  // the fallback would succeed: it must not be tried
    f.keystore->put("quorv-vault", id, GetParam().copy());
    auto unlocked = f.run(f.identity().auto_unlock());
    ASSERT_FALSE(unlocked.ok());
    EXPECT_TRUE(unlocked.message().starts_with(GetParam().error)) << unlocked.message();
    EXPECT_FALSE(f.identity().unlocked());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoUnlockCopy,
    ::testing::Values(CopyCase{"otherIdentity",
                               [] { return crypto::base64_encode(crypto::random_bytes(32)); },
                               "Keychain error: The stored key does not belong to this vault identity"},
                      CopyCase{"short", [] { return crypto::base64_encode(crypto::random_bytes(31)); },
                               "Invalid key length: expected 32, got 31"},
                      CopyCase{"notCanonical",
                               [] {
                                   std::string t = crypto::base64_encode(crypto::random_bytes(32));
                                   t.pop_back();
                                   return t;
                               },
                               "Serialization error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsistencyCheck, UnreadableStoredPublicKeyRefusesTheKey) {
    Fixture f;
    create(f, "pw");
    for (const std::string& damaged : {std::string(), std::string("not base64"),
                                       crypto::base64_encode(std::vector<std::uint8_t>(16, 1))}) {
        auto id = *records::from_json<StoredIdentity>(f.identity_text());
        id.public_key = damaged;
        ASSERT_TRUE(write_identity_file_record(f.dir(), id).ok());
        f.restart();
        auto unlocked = f.run(f.identity().auto_unlock());
        ASSERT_FALSE(unlocked.ok());
        EXPECT_TRUE(unlocked.message().starts_with("Keychain error: ")) << unlocked.message();
        EXPECT_FALSE(f.identity().unlocked());
    }
}

TEST(Resume, OnlyForAnIdentityWithoutMasterPassword) {
    Fixture f;
    create(f, "");
    f.identity().set_locked_by_user(true);
    auto resumed = f.run(f.identity().resume());
    ASSERT_TRUE(resumed.ok());
    EXPECT_TRUE(*resumed);
    EXPECT_FALSE(f.identity().locked_by_user());

    Fixture g;
    create(g, "pw");
    g.identity().set_locked_by_user(true);
    EXPECT_FALSE(*g.run(g.identity().resume()));
    EXPECT_TRUE(g.identity().locked_by_user());
}

// Start-up asks twice whether the empty password opens the identity (the automatic unlock's
// fallback when no key store answers, then the lock screen's "is a master password set"), and
// the resume asks in the other order: one derivation answers both, with the answers unchanged.
TEST(StartUp, TheEmptyPasswordKeyIsDerivedOnce) {
    for (const std::string password : {"", "pw"}) {
        SCOPED_TRACE("password \"" + password + "\"");
        Fixture f;
        create(f, password);
        f.keystore->set_setup_failure(
            "The name org.freedesktop.secrets was not provided by any .service files");
        f.restart();
        *f.derivations = 0;
        auto unlocked = f.run(f.identity().auto_unlock());
        EXPECT_EQ(unlocked.ok(), password.empty()) << unlocked.message();
        EXPECT_EQ(f.run(f.identity().has_master_password()), !password.empty());
        EXPECT_EQ(f.run(f.identity().has_master_password()), !password.empty());
        EXPECT_EQ(*f.derivations, 1);

        f.restart();
        f.identity().set_locked_by_user(true);
        *f.derivations = 0;
        auto resumed = f.run(f.identity().resume());
        ASSERT_TRUE(resumed.ok()) << resumed.message();
        EXPECT_EQ(*resumed, password.empty());
        EXPECT_EQ(*f.derivations, 1);
    }
}

// Start-up derives the empty password's key ahead, as soon as it has read the identity file; the
// automatic unlock's fallback and the lock screen's questions then find it ready, or wait for the
// derivation under way instead of starting their own: one derivation, the answers unchanged.
TEST(StartUp, TheEmptyPasswordKeyIsDerivedAheadOnce) {
    for (const bool while_deriving : {false, true}) {
        for (const std::string password : {"", "pw"}) {
            SCOPED_TRACE("password \"" + password + "\"" + (while_deriving ? ", asked while deriving" : ""));
            Fixture f;
            create(f, password);
            f.keystore->set_setup_failure(
                "The name org.freedesktop.secrets was not provided by any .service files");
            f.restart();
            *f.derivations = 0;
            std::promise<void> entered;
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            *f.derivation_hook = [&entered, released, while_deriving] {
                entered.set_value();
                if (while_deriving) released.wait();
            };
            f.identity().derive_empty_password_key_ahead(f.rt);
            // The derivation starts with no question asked (a bound for a loaded machine).
            ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
            *f.derivation_hook = {};
            auto asked = std::async(std::launch::async, [&f] {
                auto unlocked = f.run(f.identity().auto_unlock());
                const bool first = f.run(f.identity().has_master_password());
                const bool second = f.run(f.identity().has_master_password());
                return std::tuple(unlocked.ok(), first, second);
            });
            release.set_value();
            ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            const auto [unlocked, first, second] = asked.get();
            EXPECT_EQ(unlocked, password.empty());
            EXPECT_EQ(f.identity().unlocked(), password.empty());
            EXPECT_EQ(first, !password.empty());
            EXPECT_EQ(second, !password.empty());
            EXPECT_EQ(*f.derivations, 1);
        }
    }
}

// The key derived ahead answers for its own salt alone: after a reset and a new identity (a new
// salt) without a restart, the question derives for the new file and answers for it.
TEST(StartUp, TheKeyDerivedAheadAnswersForItsSaltAlone) {
    Fixture f;
    create(f, "pw");
    *f.derivations = 0;
    f.identity().derive_empty_password_key_ahead(f.rt);
    EXPECT_TRUE(f.run(f.identity().has_master_password()));
    EXPECT_EQ(*f.derivations, 1);
    ASSERT_TRUE(f.run(f.identity().reset()).ok());
    ASSERT_TRUE(f.run(f.identity().create_identity("")).ok());
    *f.derivations = 0;
    EXPECT_FALSE(f.run(f.identity().has_master_password()));
    EXPECT_FALSE(f.run(f.identity().has_master_password()));
    EXPECT_EQ(*f.derivations, 1);
}

// The kept key belongs to the salt, not to the file: a new password under the same salt is seen,
// and any other password is derived every time.
TEST(StartUp, TheKeptEmptyPasswordKeyAnswersTheFileAsItIsNow) {
    Fixture f;
    create(f, "");
    ASSERT_TRUE(*f.run(f.identity().auto_unlock()));
    EXPECT_FALSE(f.run(f.identity().has_master_password()));
    const std::string salt = f.stored().salt;
    ASSERT_TRUE(f.run(f.identity().set_master_password("pw")).ok());
    EXPECT_EQ(f.stored().salt, salt);
    EXPECT_TRUE(f.run(f.identity().has_master_password()));
    f.identity().lock();
    *f.derivations = 0;
    EXPECT_FALSE(f.run(f.identity().unlock_with_password("")).ok());
    EXPECT_TRUE(*f.run(f.identity().unlock_with_password("pw")));
    EXPECT_TRUE(*f.run(f.identity().unlock_with_password("pw")));
    EXPECT_EQ(*f.derivations, 2);
}

// What the page gets at start-up, when no key store answers: the automatic unlock's answer, the
// lock state after it and the lock screen's "is a master password set", asked twice.
struct StartAnswers {
    bool unlock_ok = false;
    bool unlocked_answer = false;
    std::string unlock_message;
    bool unlocked = false;
    bool locked_by_user = false;
    bool master_password_first = false;
    bool master_password_second = false;
    bool operator==(const StartAnswers&) const = default;
};

enum class Probe { none, done, running, failed };

const char* probe_name(Probe probe) {
    switch (probe) {
        case Probe::none:
            return "no derivation ahead";
        case Probe::done:
            return "derivation ahead done";
        case Probe::running:
            return "derivation ahead running";
        case Probe::failed:
            return "derivation ahead failed";
    }
    return "";
}

// The first derivation of a fixture (the one ahead): `entered` is set when it starts; it waits
// for `release` when held and throws when it fails. Later derivations run as they are.
struct FirstDerivation {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> first{true};
};

std::shared_ptr<FirstDerivation> watch_first_derivation(Fixture& f, bool held, bool fails) {
    auto gate = std::make_shared<FirstDerivation>();
    *f.derivation_hook = [gate, released = gate->release.get_future().share(), held, fails] {
        if (!gate->first.exchange(false)) return;
        gate->entered.set_value();
        if (held) released.wait();
        // A derivation can throw (its locked buffers are allocated): the questions then derive.
        if (fails) throw std::runtime_error("out of memory for the key");
    };
    return gate;
}

// A start of the program over an identity made with `password`, the derivation ahead in the state
// `probe` when the page asks. Bounded: a question that never answers fails the test.
StartAnswers start_with_probe(const std::string& password, Probe probe) {
    Fixture f;
    create(f, password);
    f.keystore->set_setup_failure("The name org.freedesktop.secrets was not provided by any .service files");
    f.restart();
    // Only the first derivation (the one ahead) is held or fails; the hook stays in place.
    auto first = watch_first_derivation(f, probe == Probe::running, probe == Probe::failed);
    if (probe != Probe::none) {
        LogCapture::get().clear();
        f.identity().derive_empty_password_key_ahead(f.rt);
        EXPECT_EQ(first->entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Done: the derivation has ended before the page asks (a bound for a loaded machine).
        for (int i = 0; probe == Probe::done && i < 60'000; ++i) {
            if (LogCapture::get().count("Master-password key derived") > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        first->first.store(false);
    }
    auto asked = std::async(std::launch::async, [&f] {
        StartAnswers answers;
        auto unlocked = f.run(f.identity().auto_unlock());
        answers.unlock_ok = unlocked.ok();
        if (unlocked) {
            answers.unlocked_answer = *unlocked;
        } else {
            answers.unlock_message = unlocked.message();
        }
        answers.unlocked = f.identity().unlocked();
        answers.locked_by_user = f.identity().locked_by_user();
        answers.master_password_first = f.run(f.identity().has_master_password());
        answers.master_password_second = f.run(f.identity().has_master_password());
        return answers;
    });
    if (probe == Probe::running) first->release.set_value();
    if (asked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the page's questions did not answer";
        std::abort();  // the waiting thread cannot be joined
    }
    return asked.get();
}

// The derivation ahead changes when the page's answers come, never what they are: done, still
// running or failed, the automatic unlock and the lock screen's question answer as a start
// without it does, with the same sentence and the same lock state.
TEST(StartUp, ThePagesAnswersDoNotDependOnTheDerivationAhead) {
    for (const std::string password : {"", "pw"}) {
        const StartAnswers without = start_with_probe(password, Probe::none);
        EXPECT_EQ(without.unlock_ok, password.empty()) << without.unlock_message;
        EXPECT_EQ(without.unlocked, password.empty());
        EXPECT_EQ(without.master_password_first, !password.empty());
        for (const Probe probe : {Probe::done, Probe::running, Probe::failed}) {
            SCOPED_TRACE("password \"" + password + "\", " + probe_name(probe));
            const StartAnswers with = start_with_probe(password, probe);
            EXPECT_EQ(with.unlock_ok, without.unlock_ok);
            EXPECT_EQ(with.unlocked_answer, without.unlocked_answer);
            EXPECT_EQ(with.unlock_message, without.unlock_message);
            EXPECT_EQ(with.unlocked, without.unlocked);
            EXPECT_EQ(with.locked_by_user, without.locked_by_user);
            EXPECT_EQ(with.master_password_first, without.master_password_first);
            EXPECT_EQ(with.master_password_second, without.master_password_second);
        }
    }
}

// A reset removes the identity file, and with it the empty password's key of that file: neither
// the kept key nor one still being derived ahead survives it (the same file brought back is
// derived for again).
TEST(StartUp, AResetLeavesNoKeyOfTheRemovedIdentity) {
    for (const bool while_deriving : {false, true}) {
        SCOPED_TRACE(while_deriving ? "reset while deriving ahead" : "reset after deriving ahead");
        Fixture f;
        create(f, "pw");
        const std::string file = f.identity_text();
        auto first = watch_first_derivation(f, while_deriving, false);
        f.identity().derive_empty_password_key_ahead(f.rt);
        ASSERT_EQ(first->entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        if (!while_deriving) {
            EXPECT_TRUE(f.run(f.identity().has_master_password()));
        }
        ASSERT_TRUE(f.run(f.identity().reset()).ok());
        if (while_deriving) first->release.set_value();
        quorv::test::write_file(f.dir() / "vault_identity.json", file);
        *f.derivations = 0;
        EXPECT_TRUE(f.run(f.identity().has_master_password()));
        EXPECT_EQ(*f.derivations, 1);
    }
}

TEST(ResetImport, ExportResetAndImportKeepThePublicKey) {
    Fixture f;
    const std::string old_id = *f.run(f.identity().create_identity("pw"));
    const std::string exported = *f.identity().export_identity();
    const std::string public_key = records::from_json<StoredIdentity>(f.identity_text())->public_key;
    quorv::test::write_file(f.dir() / "vault_unlock.json", "{}");

    ASSERT_TRUE(f.run(f.identity().reset()).ok());
    EXPECT_FALSE(f.identity().identity_exists());
    EXPECT_FALSE(std::filesystem::exists(f.dir() / "vaults"));
    EXPECT_TRUE(std::filesystem::exists(f.dir() / "vault_unlock.json"));
    EXPECT_FALSE(f.keystore->peek("quorv-vault", old_id));
    EXPECT_FALSE(f.identity().user_uuid());
    EXPECT_FALSE(f.identity().unlocked());
    EXPECT_TRUE(f.run(f.identity().reset()).ok());  // nothing left to delete

    auto new_id = f.run(f.identity().import_identity(exported));
    ASSERT_TRUE(new_id.ok()) << new_id.message();
    EXPECT_EQ(new_id->size(), 36u);
    EXPECT_NE(*new_id, old_id);
    const StoredIdentity imported = *records::from_json<StoredIdentity>(f.identity_text());
    EXPECT_EQ(imported.public_key, public_key);
    EXPECT_EQ(imported.encrypted_key, "");
    EXPECT_EQ(imported.nonce, "");
    EXPECT_EQ(*f.identity().export_identity(), exported);
    EXPECT_FALSE(f.run(f.identity().has_master_password()));

    f.identity().lock();
    auto by_password = f.run(f.identity().unlock_with_password(""));
    ASSERT_FALSE(by_password.ok());
    EXPECT_EQ(
        by_password.message(),
        "No password is set for this identity. Unlock via system keychain, then set a password in Settings > "
        "Security.");
    f.restart();
    EXPECT_TRUE(*f.run(f.identity().auto_unlock()));
    // A master password can be given now.
    ASSERT_TRUE(f.run(f.identity().set_master_password("later")).ok());
    EXPECT_TRUE(f.run(f.identity().has_master_password()));
}

struct ImportCase {
    const char* name;
    std::string text;
    const char* error;
};

class ImportRefusal : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportRefusal, ChangesNothing) {
    Fixture f;
    auto imported = f.run(f.identity().import_identity(GetParam().text));
    ASSERT_FALSE(imported.ok());
    EXPECT_TRUE(imported.message().starts_with(GetParam().error)) << imported.message();
    EXPECT_FALSE(f.identity().identity_exists());
    EXPECT_FALSE(f.identity().unlocked());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusal,
    ::testing::Values(ImportCase{"notBase64", "%%%%", "Serialization error: "},
                      ImportCase{"trailingNewline",
                                 crypto::base64_encode(std::vector<std::uint8_t>(32, 9)) + "\n",
                                 "Serialization error: "},
                      ImportCase{"sixteen", crypto::base64_encode(std::vector<std::uint8_t>(16, 9)),
                                 "Invalid key length: expected 32, got 16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResetImport, ImportOverAnExistingFileIsRefused) {
    Fixture f;
    quorv::test::write_file(f.dir() / "vault_identity.json", "");
    auto imported =
        f.run(f.identity().import_identity(crypto::base64_encode(std::vector<std::uint8_t>(32, 9))));
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.message(), "Identity already exists");
}

}  // namespace
}  // namespace quorv::identity
