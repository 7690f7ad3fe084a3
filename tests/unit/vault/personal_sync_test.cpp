// Personal sync: the first copy of the local internal records into the unified cloud vault, the
// pending state after a copy that did not finish, the second device, and the reopen.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "cloud_support.hpp"
#include "support.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::vault::testing {
namespace {

using Kind = SecretCategory::Kind;

// What the identity file would hold: the pair and the internal vault ids as last saved.
struct SavedIdentity {
    std::optional<std::string> url;
    std::optional<std::string> token;
    std::map<std::string, std::string> internal_ids;
    int saves = 0;
};

class PersonalSyncTest : public VaultTest {
  protected:
    PersonalSyncTest() { attach(*manager); }

    void attach(VaultManager& m) {
        m.set_remote_connector(cloud.connector());
        m.set_identity_saver([this](const VaultManager& from) -> boost::asio::awaitable<Status> {
            saved.url = from.personal_sync_url();
            saved.token = from.personal_sync_token();
            saved.internal_ids = from.internal_vault_ids();
            ++saved.saves;
            co_return ok_status();
        });
    }

    // A restart from what was saved, unlocked again with the internal vaults built.
    void restart_from_saved() {
        manager = restart();
        attach(*manager);
        manager->set_personal_sync(saved.url, saved.token);
        manager->restore_stored_vaults({}, saved.internal_ids);
        ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    }

    std::string local(std::string_view name) { return saved_local.at(std::string(name)); }

    // Local internal vaults with records: three in __sessions__, two in __credentials__ (one of
    // them does not decrypt), one in __folders__ with an id also used in __sessions__.
    void fill_local() {
        ASSERT_TRUE(run(manager->prepare_vaults()).ok());
        saved_local = manager->internal_vault_ids();
        const std::string sessions = local("__sessions__");
        ASSERT_TRUE(run(manager->put_secret(sessions, "dup", "Prod", Kind::session, bytes_of("s-dup"))).ok());
        ASSERT_TRUE(
            run(manager->put_secret(sessions, "s2", "P", SecretCategory::custom("tag"), bytes_of("s2")))
                .ok());
        ASSERT_TRUE(run(manager->put_secret(sessions, "s3", "Q", Kind::password, bytes_of("s3"))).ok());
        const std::string credentials = local("__credentials__");
        ASSERT_TRUE(run(manager->put_secret(credentials, "c1", "C", Kind::credential, bytes_of("c1"))).ok());
        ASSERT_TRUE(run(manager->put_secret(credentials, "bad", "B", Kind::credential, bytes_of("x"))).ok());
        ASSERT_TRUE(
            run(manager->put_secret(local("__folders__"), "dup", "F", Kind::folder, bytes_of("f-dup"))).ok());
        // A category text no parser knows, and a record whose ciphertext was damaged.
        SQLite::Database db((vaults_dir() / (sessions + ".db")).string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE secrets SET category = 'weird' WHERE id = 's3'");
        SQLite::Database cdb((vaults_dir() / (credentials + ".db")).string(), SQLite::OPEN_READWRITE);
        cdb.exec("UPDATE secrets SET ciphertext = zeroblob(length(ciphertext)) WHERE id = 'bad'");
    }

    std::string unified() const { return manager->stored_unified_vault_id().value_or(""); }

    CloudFiles cloud{home.root()};
    SavedIdentity saved;
    std::map<std::string, std::string> saved_local;
};

TEST_F(PersonalSyncTest, FirstSwitchOnCopiesEveryLocalRecordUnderItsVaultName) {
    fill_local();
    const std::string user_vault = make_vault("Work");
    LogCapture::get().clear();
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());

    ASSERT_FALSE(unified().empty());
    EXPECT_EQ(saved.internal_ids.at("__personal__"), unified());
    EXPECT_EQ(saved.url, "cloud");
    EXPECT_FALSE(personal_sync_pending(*manager));
    for (std::string_view name : kInternalVaultNames) EXPECT_EQ(*manager->vault_id_by_name(name), unified());
    EXPECT_FALSE(manager->is_open(user_vault));

    struct Expect {
        const char* id;
        const char* value;
        const char* category;
    };
    const Expect copied[] = {
        {"__sessions___dup", "s-dup", "session"},    {"__sessions___s2", "s2", "custom:tag"},
        {"__sessions___s3", "s3", "custom:unknown"}, {"__credentials___c1", "c1", "credential"},
        {"__folders___dup", "f-dup", "folder"},
    };
    auto listed = run(manager->list_secrets(unified()));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), std::size(copied));
    for (const Expect& e : copied) {
        EXPECT_EQ(read_text(unified(), e.id), e.value) << e.id;
        auto meta =
            std::find_if(listed->begin(), listed->end(), [&](const SecretMeta& m) { return m.id == e.id; });
        ASSERT_NE(meta, listed->end()) << e.id;
        EXPECT_EQ(meta->category, e.category) << e.id;
    }

    const auto& log = LogCapture::get();
    EXPECT_EQ(log.count("Read 3 secrets from local vault __sessions__"), 1u);
    EXPECT_EQ(log.count("Read 4 secrets from local vault __credentials__"), 1u);
    EXPECT_EQ(log.count("Read 5 secrets from local vault __folders__"), 1u);
    EXPECT_EQ(log.count({"Failed to decrypt secret bad from __credentials__: "}), 1u);
    EXPECT_EQ(log.count("Creating unified personal vault in cloud with 5 secrets to migrate"), 1u);
    EXPECT_EQ(log.count("Migration to cloud complete"), 1u);
    EXPECT_EQ(log.count("tok-secret-77"), 0u);

    // The cloud database holds exactly one vault; the local files are as they were.
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM vault_header"), 1);
    SQLite::Database db((vaults_dir() / (local("__sessions__") + ".db")).string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM secrets").getInt64(), 3);

    // Both values again: a reopen from the cloud, nothing copied a second time.
    LogCapture::get().clear();
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());
    EXPECT_EQ(LogCapture::get().count("migrating local data"), 0u);
    EXPECT_EQ(*manager->vault_id_by_name("__settings__"), unified());
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 5);

    // Off: the local vaults are in use at once, so a record written now stays on this device
    // across a restart instead of landing in the cloud; a user vault opened meanwhile stays open.
    const std::string other = make_vault("Other");
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, std::nullopt, std::nullopt)).ok());
    for (std::string_view name : kInternalVaultNames)
        EXPECT_EQ(*manager->vault_id_by_name(name), local(name)) << name;
    EXPECT_TRUE(manager->is_open(other));
    ASSERT_TRUE(
        run(manager->put_secret(local("__sessions__"), "late", "L", Kind::session, bytes_of("late"))).ok());
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 5);
    restart_from_saved();
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), local("__sessions__"));
    EXPECT_EQ(read_text(local("__sessions__"), "late"), "late");

    // On again: the cloud vault is adopted, what it holds is kept and only the new record is added.
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());
    EXPECT_EQ(*manager->vault_id_by_name("__settings__"), unified());
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 6);
    EXPECT_EQ(read_text(unified(), "__sessions___late"), "late");
}

TEST_F(PersonalSyncTest, SwitchingOffOrGivingOneValueOnlyRecords) {
    ASSERT_TRUE(run(manager->prepare_vaults()).ok());
    const auto ids = manager->open_vault_ids();
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"cloud", std::nullopt}, {std::nullopt, "tok-secret-77"}};
    for (const Case& c : cases) {
        const int before = saved.saves;
        ASSERT_TRUE(run(migrate_to_personal_sync(*manager, c.url, c.token)).ok());
        EXPECT_EQ(saved.saves, before + 1);
        EXPECT_EQ(saved.url, c.url);
        EXPECT_EQ(saved.token, c.token);
        EXPECT_EQ(manager->open_vault_ids().size(), ids.size());
        EXPECT_FALSE(personal_sync_pending(*manager));
    }
    EXPECT_FALSE(std::filesystem::exists(cloud.file("cloud")));
    // An empty address and token count as present.
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "", "")).ok());
    EXPECT_EQ(cloud.count("", "SELECT COUNT(*) FROM vault_header"), 1);
}

TEST_F(PersonalSyncTest, ABadRowStopsTheCopyBeforeAnythingCloses) {
    fill_local();
    SQLite::Database db((vaults_dir() / (local("__sessions__") + ".db")).string(), SQLite::OPEN_READWRITE);
    db.exec("UPDATE secrets SET nonce = zeroblob(23) WHERE id = 's2'");
    auto failed = run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77"));
    EXPECT_EQ(failed.message(), "Invalid nonce length: expected 24, got 23");
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), local("__sessions__"));
    EXPECT_TRUE(manager->is_vault_unlocked(local("__sessions__")));
    EXPECT_TRUE(personal_sync_pending(*manager));
    EXPECT_LE(cloud.count("cloud", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'vault_header'"), 0);
}

// A first switch-on while locked records nothing (the identity file is not written while locked);
// the switch-on after the unlock copies.
TEST_F(PersonalSyncTest, LockedFirstSwitchOnRecordsNothingAndTheNextOneCopies) {
    fill_local();
    manager->lock();
    const int saves = saved.saves;
    EXPECT_EQ(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).message(), "Vault is locked");
    EXPECT_EQ(saved.saves, saves);
    EXPECT_EQ(manager->personal_sync_url(), std::nullopt);
    EXPECT_FALSE(personal_sync_pending(*manager));

    identity.unlock(*manager);
    run(manager->unlock_open_vaults());
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());
    EXPECT_FALSE(personal_sync_pending(*manager));
    EXPECT_EQ(read_text(unified(), "__sessions___dup"), "s-dup");
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 5);
}

// A copy cut short after the unified vault was made (the process ended) is finished by the next
// attempt, which adopts that vault and writes only what is missing.
TEST_F(PersonalSyncTest, CopyCutShortIsFinishedWithoutDuplicates) {
    fill_local();
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());
    const std::string first = unified();
    {
        SQLite::Database db(cloud.file("cloud").string(), SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM secrets WHERE id LIKE '__folders__%'");
    }
    saved.internal_ids.erase("__personal__");  // as if the process ended before recording it
    restart_from_saved();
    EXPECT_TRUE(personal_sync_pending(*manager));
    EXPECT_EQ(*manager->vault_id_by_name("__folders__"), local("__folders__"));
    LogCapture::get().clear();
    run(resume_pending_personal_sync(*manager));
    EXPECT_EQ(unified(), first);
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM vault_header"), 1);
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 5);
    EXPECT_EQ(LogCapture::get().count("Kept secret "), 4u);
    EXPECT_EQ(read_text(first, "__folders___dup"), "f-dup");
}

// A copy that could not reach the database leaves the local vaults in use and the copy pending,
// also across a restart (no empty unified vault is made over the local data); the next unlock
// finishes it.
TEST_F(PersonalSyncTest, UnreachableDatabaseKeepsTheCopyPendingAcrossARestart) {
    fill_local();
    cloud.reachable = false;
    auto failed = run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77"));
    EXPECT_EQ(failed.message(), "Sync error: Failed to connect to Turso: connection refused");
    EXPECT_EQ(read_text(local("__sessions__"), "dup"), "s-dup");
    EXPECT_EQ(*manager->vault_id_by_name("__credentials__"), local("__credentials__"));

    cloud.reachable = true;
    restart_from_saved();
    EXPECT_TRUE(personal_sync_pending(*manager));
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), local("__sessions__"));
    EXPECT_FALSE(std::filesystem::exists(cloud.file("cloud")));

    run(resume_pending_personal_sync(*manager));
    EXPECT_FALSE(personal_sync_pending(*manager));
    EXPECT_EQ(saved.internal_ids.at("__personal__"), unified());
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM secrets"), 5);

    // Later starts open the unified vault from the cloud.
    restart_from_saved();
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), unified());
    EXPECT_EQ(read_text(unified(), "__folders___dup"), "f-dup");
}

// Another device of the same user adopts the unified vault already in the database and keeps the
// records that are there.
TEST_F(PersonalSyncTest, SecondDeviceAdoptsTheUnifiedVaultAndKeepsItsRecords) {
    fill_local();
    ASSERT_TRUE(run(migrate_to_personal_sync(*manager, "cloud", "tok-secret-77")).ok());
    const std::string first = unified();
    ASSERT_TRUE(run(manager->update_secret(first, "__sessions___dup", bytes_of("newer on A"))).ok());

    test::TempHome other;
    auto device = std::make_unique<VaultManager>(other.data_dir(), clock);
    identity.unlock(*device);
    device->set_remote_connector(cloud.connector());
    ASSERT_TRUE(run(device->prepare_vaults()).ok());
    const std::string sessions = *device->vault_id_by_name("__sessions__");
    ASSERT_TRUE(run(device->put_secret(sessions, "dup", "Prod", Kind::session, bytes_of("older on B"))).ok());
    ASSERT_TRUE(run(device->put_secret(sessions, "b1", "B", Kind::session, bytes_of("only B"))).ok());
    LogCapture::get().clear();
    ASSERT_TRUE(run(migrate_to_personal_sync(*device, "cloud", "tok-secret-77")).ok());

    EXPECT_EQ(*device->stored_unified_vault_id(), first);
    EXPECT_EQ(cloud.count("cloud", "SELECT COUNT(*) FROM vault_header"), 1);
    EXPECT_EQ(LogCapture::get().count("Kept secret __sessions___dup: the personal vault already holds it"),
              1u);
    auto kept = run(device->read_secret(first, "__sessions___dup"));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(std::string(kept->view()), "newer on A");
    auto added = run(device->read_secret(first, "__sessions___b1"));
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(std::string(added->view()), "only B");
}

// A database that holds another user's unified vault, or any other vault, is refused untouched.
TEST_F(PersonalSyncTest, DatabaseHoldingAnythingElseIsRefusedUntouched) {
    auto stranger = std::make_unique<VaultManager>(home.root() / "stranger", clock);
    IdentityMaterial::random().unlock(*stranger);
    stranger->set_remote_connector(cloud.connector());
    ASSERT_TRUE(
        run(stranger->create_vault("__personal__", VaultType{vault_type::Private{}}, "theirs", "t")).ok());
    ASSERT_TRUE(run(manager->create_vault("Team", VaultType{vault_type::Shared{}}, "team", "t")).ok());
    stranger.reset();

    fill_local();
    struct Case {
        const char* url;
        const char* refusal;
    };
    const Case cases[] = {{"theirs", kForeignPersonalVault}, {"team", kOccupiedDatabase}};
    for (const Case& c : cases) {
        const long long rows = cloud.count(c.url, "SELECT COUNT(*) FROM secrets");
        EXPECT_EQ(run(migrate_to_personal_sync(*manager, c.url, "tok-secret-77")).message(), c.refusal);
        EXPECT_EQ(cloud.count(c.url, "SELECT COUNT(*) FROM vault_header"), 1) << c.url;
        EXPECT_EQ(cloud.count(c.url, "SELECT COUNT(*) FROM secrets"), rows) << c.url;
        EXPECT_EQ(saved.url, std::nullopt);
        EXPECT_EQ(manager->personal_sync_url(), std::nullopt);
        EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), local("__sessions__"));
        EXPECT_EQ(read_text(local("__sessions__"), "dup"), "s-dup");
    }
    // Found when an unlock takes up a pending copy: personal sync is switched off.
    manager->set_personal_sync(std::string("theirs"), std::string("tok-secret-77"));
    run(resume_pending_personal_sync(*manager));
    EXPECT_EQ(manager->personal_sync_url(), std::nullopt);
    EXPECT_EQ(saved.url, std::nullopt);
    EXPECT_FALSE(personal_sync_pending(*manager));
    EXPECT_EQ(*manager->vault_id_by_name("__sessions__"), local("__sessions__"));
}

}  // namespace
}  // namespace quorv::vault::testing
