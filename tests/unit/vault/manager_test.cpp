// The vault manager against real vault files: vaults and their records through create, write,
// read, list, rename, delete, a restart of the manager, locking, and the files left behind.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "records/records.hpp"
#include "support.hpp"
#include "vault/envelope.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

using Kind = SecretCategory::Kind;

class ManagerTest : public VaultTest {};

TEST_F(ManagerTest, RecordsSurviveARestartOfTheManager) {
    const std::string vault = make_vault();
    // put_secret takes the record id from the caller, while create_secret below makes one and
    // returns it. Both kinds of id have to survive the restart.
    ASSERT_TRUE(
        run(manager->put_secret(vault, "s1", "Prod", Kind::session, bytes_of("{\"host\":\"a\"}"))).ok());
    auto created = run(manager->create_secret(vault, "Key", SecretCategory::custom("snippet"), bytes_of("")));
    ASSERT_TRUE(created.ok());
    // The new id is a UUID in text form: 36 characters with hyphens, where index 14 holds the
    // version digit, here 4 for a random one.
    EXPECT_EQ(created->size(), 36u);
    EXPECT_EQ((*created)[14], '4');
    // The manual clock moves only when told to, so the records created at start and changed now
    // must show exactly start and start + 5.
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(run(manager->update_secret(vault, "s1", bytes_of("{\"host\":\"b\"}"))).ok());
    ASSERT_TRUE(run(manager->rename_secret(vault, *created, " Renamed ")).ok());

    // The new manager starts without the vault's open state and unwrapped key, so what follows can
    // come only from the file.
    manager = restart();
    auto opened = run(manager->open_vault_databases(vault));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(records::to_json(*opened),
              "{\"id\":\"" + vault +
                  "\",\"name\":\"Work\",\"vaultType\":\"private\",\"memberCount\":null,"
                  "\"secretCount\":2,\"lastSync\":null,\"unavailable\":false}");
    // Open but not unlocked: metadata is there, payloads are not.
    EXPECT_EQ(read_text(vault, "s1"), "<Vault not unlocked: " + vault + ">");
    auto listed = run(manager->list_secrets(vault));
    ASSERT_TRUE(listed.ok());
    // The listing promises no order here, so the test sorts by name. " Renamed " comes before
    // "Prod" because a space sorts before letters.
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(listed->size(), 2u);
    const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                                   runtime::ManualClock::default_system_start().time_since_epoch())
                                   .count();
    // The rename keeps the surrounding spaces as given, leaves the category and creation time
    // alone, and moves the update time by itself, since this record's payload was not written
    // again.
    EXPECT_EQ((*listed)[0], (SecretMeta{*created, " Renamed ", "custom:snippet", start, start + 5}));
    EXPECT_EQ((*listed)[1], (SecretMeta{"s1", "Prod", "session", start, start + 5}));

    // Payloads become readable only after this step, which needs the identity's key. restart()
    // returns a manager that has it; after lock() the same call answers "Vault is locked".
    ASSERT_TRUE(run(manager->unwrap_master_dek(vault)).ok());
    EXPECT_EQ(read_text(vault, "s1"), "{\"host\":\"b\"}");
    EXPECT_EQ(read_text(vault, *created), "");
    ASSERT_TRUE(run(manager->delete_secret(vault, "s1")).ok());
    // Deleting the same record again also succeeds, so a caller may repeat a delete without
    // checking first.
    ASSERT_TRUE(run(manager->delete_secret(vault, "s1")).ok());
    EXPECT_EQ(read_text(vault, "s1"), "<Secret not found: s1>");
    EXPECT_FALSE(run(manager->secret_exists(vault, "s1")));
    EXPECT_TRUE(run(manager->secret_exists(vault, *created)));
}

TEST_F(ManagerTest, UpdatingAMissingRecordIsReported) {
    const std::string vault = make_vault();
    auto updated = run(manager->update_secret(vault, "ghost", bytes_of("x")));
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.message(), "Secret not found: ghost");
    // The refused update must not have inserted the record: update_secret changes existing rows
    // only, and put_secret is the call that can create one under a given id.
    EXPECT_FALSE(run(manager->secret_exists(vault, "ghost")));
}

TEST_F(ManagerTest, RefusalsNameTheVault) {
    const std::string vault = make_vault();
    ASSERT_TRUE(run(manager->put_secret(vault, "a", "A", Kind::note, bytes_of("1"))).ok());
    manager->lock();
    struct Case {
        std::string got;
        std::string want;
    };
    // The calls run here, in order, while the table is built. An unknown vault is "not found", a
    // known one without its key is "not unlocked", and work that needs the identity's key finds
    // the whole store "locked". The path-like id ../etc gets the same answer as an id that does
    // not exist.
    const Case cases[] = {
        {run(manager->put_secret("nope", "a", "A", Kind::note, bytes_of("1"))).message(),
         "Vault not found: nope"},
        {run(manager->put_secret(vault, "a", "A", Kind::note, bytes_of("1"))).message(),
         "Vault not unlocked: " + vault},
        {run(manager->read_secret(vault, "a")).message(), "Vault not unlocked: " + vault},
        {run(manager->read_secrets_in_categories(vault, {})).message(), "Vault not unlocked: " + vault},
        {run(manager->unwrap_master_dek(vault)).message(), "Vault is locked"},
        {run(manager->create_vault("X", VaultType{vault_type::Private{}})).message(), "Vault is locked"},
        {run(manager->delete_secret("nope", "a")).message(), "Vault not found: nope"},
        {run(manager->open_vault_databases("../etc")).message(), "Vault not found: ../etc"},
        {run(manager->open_vault_databases("missing")).message(), "Vault not found: missing"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // Deleting and renaming need no key; listing still shows the vault.
    EXPECT_TRUE(run(manager->rename_secret(vault, "a", "B")).ok());
    EXPECT_EQ(run(manager->list_vaults()).size(), 1u);
}

TEST_F(ManagerTest, CategoriesAreMatchedExactlyAndEachRecordHasItsOwnOutcome) {
    const std::string vault = make_vault();
    ASSERT_TRUE(run(manager->put_secret(vault, "1", "one", Kind::session, bytes_of("p1"))).ok());
    ASSERT_TRUE(
        run(manager->put_secret(vault, "2", "two", SecretCategory::custom("session"), bytes_of("p2"))).ok());
    ASSERT_TRUE(run(manager->put_secret(vault, "3", "three", Kind::folder, bytes_of("p3"))).ok());
    ASSERT_TRUE(run(manager->put_secret(vault, "4", "four", Kind::session, bytes_of("p4"))).ok());
    {  // spoil one stored ciphertext behind the store's back
        // A second connection changes the file directly. The ciphertext becomes 18 zero bytes,
        // which the cipher refuses, while the record's metadata stays readable. The scope closes
        // this connection before the manager reads.
        SQLite::Database db((vaults_dir() / (vault + ".db")).string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE secrets SET ciphertext = zeroblob(18) WHERE id = '4'");
    }
    // Kind::session is stored as "session" and the custom one as "custom:session", so both must be
    // named to get records 1, 2 and 4. "Session" matches nothing, and the folder record was not
    // asked for.
    auto entries = run(manager->read_secrets_in_categories(vault, {"session", "custom:session", "Session"}));
    ASSERT_TRUE(entries.ok());
    std::map<std::string, std::string> seen;
    for (const auto& e : *entries)
        seen[e.meta.id] = e.value ? std::string(e.value->view()) : e.value.message();
    // The spoiled record 4 keeps its place in the result with its own error, and the call as a
    // whole succeeds. One bad record does not hide the good ones.
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"1", "p1"}, {"2", "p2"}, {"4", "Decryption error: the cipher refused the data"}}));
    // An empty list of categories means no records, not all of them.
    EXPECT_TRUE(run(manager->read_secrets_in_categories(vault, {}))->empty());
}

TEST_F(ManagerTest, CreatedVaultHeaderHoldsTheOwnersWrappedKey) {
    auto shared = run(manager->create_vault("Team", VaultType{vault_type::Shared{}}));
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->vaultType, "shared");
    // A new shared vault reports a count of zero members, whereas a private one reports null, as
    // the JSON in the restart test shows.
    EXPECT_EQ(shared->memberCount, 0u);
    // SQLiteCpp opens read-only unless told otherwise, so this look at the raw header cannot
    // change the file that the manager holds open.
    SQLite::Database db((vaults_dir() / (shared->id + ".db")).string());
    SQLite::Statement q(
        db, "SELECT id, user_uuid, length(salt), vault_type, wrapped_master_dek FROM vault_header");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), shared->id);
    EXPECT_EQ(q.getColumn(1).getString(), identity.user_uuid);
    EXPECT_EQ(q.getColumn(2).getInt(), 32);
    EXPECT_EQ(q.getColumn(3).getString(), "{\"Shared\":{\"members\":[]}}");
    auto wrapped = parse_wrapped_dek(q.getColumn(4).getString());
    ASSERT_TRUE(wrapped.ok());
    // A successful unwrap with the identity's own kek shows that the stored key was wrapped for
    // this owner; checking that the text parses would not prove it.
    EXPECT_TRUE(unwrap_key(crypto::Shielded::from_key_bytes(identity.kek), *wrapped).ok());
    // The first step already returned the header row, so a second step finding nothing proves that
    // the table holds exactly one.
    EXPECT_FALSE(q.executeStep());
    // A user vault is remembered for the next unlock; an internal one is not.
    ASSERT_FALSE(make_vault("__devops__").empty());
    ASSERT_EQ(manager->user_vaults().size(), 1u);
    EXPECT_EQ(manager->user_vaults()[0],
              (StoredVaultRef{shared->id, "Team", "shared", std::nullopt, std::nullopt}));
}

// The identity file has one writer, the identity: the store hands its vaults to the saver the
// identity installs and writes nothing itself.
TEST_F(ManagerTest, UserVaultsGoToTheIdentitysSaverOnly) {
    const std::string original = "{\"user_uuid\":\"u\",\"user_vaults\":[]}";
    test::write_file(home.data_dir() / "vault_identity.json", original);
    const std::string first = make_vault("Work");
    EXPECT_EQ(test::read_file(home.data_dir() / "vault_identity.json"), original);

    std::vector<StoredVaultRef> saved;
    // The saver gets the manager itself and reads the full list from it. It copies the list into
    // saved, which has to outlive the calls made through the manager in this test.
    manager->set_identity_saver([&](const VaultManager& m) -> boost::asio::awaitable<Status> {
        saved = m.user_vaults();
        co_return ok_status();
    });
    const std::string second = make_vault("Home");
    // Only the second creation ran with this saver installed, yet both vaults arrive, in order of
    // creation. A saver is given the whole state to write, not just the change.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].id, first);
    EXPECT_EQ(saved[1].id, second);
    EXPECT_EQ(test::read_file(home.data_dir() / "vault_identity.json"), original);
}

TEST_F(ManagerTest, ClosingAndRemovingAVault) {
    const std::string a = make_vault("A"), b = make_vault("B");
    test::write_file(vaults_dir() / (a + ".cache"), "x");
    test::write_file(vaults_dir() / (a + ".db-wal"), "x");
    // Closing forgets the open vault and its name but leaves the file on disk and the remembered
    // entry; the count of 1 further down, after A is removed, is B.
    manager->close_vault(b);
    EXPECT_EQ(run(manager->read_secret(b, "x")).message(), "Vault not found: " + b);
    EXPECT_FALSE(manager->find_vault_id("B"));
    EXPECT_TRUE(std::filesystem::exists(vaults_dir() / (b + ".db")));

    ASSERT_TRUE(run(manager->remove_user_vault(a)).ok());
    EXPECT_FALSE(std::filesystem::exists(vaults_dir() / (a + ".db")));
    EXPECT_FALSE(std::filesystem::exists(vaults_dir() / (a + ".cache")));
    // Removal takes the .db file and its .cache companion, but the .db-wal file planted above
    // stays.
    EXPECT_TRUE(std::filesystem::exists(vaults_dir() / (a + ".db-wal")));
    EXPECT_EQ(manager->user_vaults().size(), 1u);
    // An id that is no vault file name still answers ok, yet nothing may be removed for it: joined
    // to the vaults folder, ".." would name the parent directory, so the next line checks that the
    // data directory still exists.
    EXPECT_TRUE(run(manager->remove_user_vault("..")).ok());
    EXPECT_TRUE(std::filesystem::exists(home.data_dir()));
}

// A database that hands out connections whose statements fail: creation stops after the engine
// has made the file.
class FailingStatements final : public DbDatabase {
  public:
    explicit FailingStatements(std::shared_ptr<DbDatabase> real) : real_(std::move(real)) {}
    // The real connect runs first, so the engine can make the file before a statement fails. A
    // failed connect is returned as it is.
    boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        auto c = co_await real_->connect();
        if (!c) co_return c;
        co_return std::shared_ptr<DbConnection>(std::make_shared<Conn>(*c));
    }

  private:
    struct Conn final : DbConnection {
        explicit Conn(std::shared_ptr<DbConnection> c) : inner(std::move(c)) {}
        boost::asio::awaitable<Status> execute_batch(std::string sql) override {
            return inner->execute_batch(sql);
        }
        // Only execute fails. Batches and queries still reach the real connection, so whatever the
        // store sends as a batch is really written before creation breaks off.
        boost::asio::awaitable<Result<std::uint64_t>> execute(std::string, DbParams) override {
            co_return make_error("Database error: disk I/O error");
        }
        boost::asio::awaitable<Result<DbRows>> query(std::string sql, DbParams p) override {
            return inner->query(sql, p);
        }
        std::shared_ptr<DbConnection> inner;
    };
    std::shared_ptr<DbDatabase> real_;
};

TEST_F(ManagerTest, AFailedCreationLeavesNoHalfMadeFile) {
    manager->set_local_opener([](const std::filesystem::path& p) {
        return std::make_shared<FailingStatements>(sqlite_database(p));
    });
    auto created = run(manager->create_vault("Work", VaultType{vault_type::Private{}}));
    ASSERT_FALSE(created.ok());
    // The caller gets the error that stopped the creation, not one from the clean-up after it.
    EXPECT_EQ(created.message(), "Database error: disk I/O error");
    // The folder itself remains and must be empty: the unfinished database is gone along with any
    // companion files. The two checks below add that the vault is neither open nor remembered.
    EXPECT_TRUE(std::filesystem::is_empty(vaults_dir()));
    EXPECT_TRUE(manager->open_vault_ids().empty());
    EXPECT_TRUE(manager->user_vaults().empty());
}

}  // namespace
}  // namespace quorv::vault::testing
