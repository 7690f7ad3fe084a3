// The store's errors carry a kind beside their sentence, and the store branches on the kind: an
// error that merely reads like a known failure is not taken for it.
#include <gtest/gtest.h>

#include <functional>

#include "support.hpp"
#include "vault/errors.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

using errors::Code;

// One row pairs a built error with three separate expectations. The general kind is coarser than
// the code: identity_not_initialized, vault_not_found and secret_not_found share Errc::not_found,
// so a check on general alone could not tell them apart.
struct MakerCase {
    Error error;
    Errc general;
    Code code;
    const char* sentence;
};

TEST(VaultErrorKinds, EachMakerGivesItsKindAndItsExactSentence) {
    // The database and missing_table rows share the prefix "Database error: ", so their sentences
    // cannot show which kind an error is; the code does that. The two length makers take the
    // expected size first: invalid_key_length(32, 3) reads "expected 32, got 3".
    const MakerCase cases[] = {
        {errors::locked(), Errc::locked, Code::locked, "Vault is locked"},
        {errors::identity_not_initialized(), Errc::not_found, Code::identity_not_initialized,
         "Identity not initialized"},
        {errors::vault_not_found("v1"), Errc::not_found, Code::vault_not_found, "Vault not found: v1"},
        {errors::vault_not_unlocked("v1"), Errc::locked, Code::vault_not_unlocked, "Vault not unlocked: v1"},
        {errors::secret_not_found("s1"), Errc::not_found, Code::secret_not_found, "Secret not found: s1"},
        {errors::database("disk I/O error"), Errc::database, Code::database,
         "Database error: disk I/O error"},
        {errors::missing_table("no such table: t"), Errc::database, Code::missing_table,
         "Database error: no such table: t"},
        {errors::encryption("x"), Errc::crypto, Code::encryption, "Encryption error: x"},
        {errors::decryption("x"), Errc::crypto, Code::decryption, "Decryption error: x"},
        {errors::cipher_refused_encryption(), Errc::crypto, Code::cipher_refused_encryption,
         "Encryption error: the cipher refused the data"},
        {errors::cipher_refused_decryption(), Errc::crypto, Code::cipher_refused_decryption,
         "Decryption error: the cipher refused the data"},
        {errors::invalid_key_length(32, 3), Errc::invalid_argument, Code::invalid_key_length,
         "Invalid key length: expected 32, got 3"},
        {errors::invalid_nonce_length(24, 0), Errc::invalid_argument, Code::invalid_nonce_length,
         "Invalid nonce length: expected 24, got 0"},
        {errors::serialization("bad"), Errc::invalid_argument, Code::serialization,
         "Serialization error: bad"},
        {errors::io("gone"), Errc::io, Code::io, "IO error: gone"},
        {errors::sync("late"), Errc::network, Code::sync, "Sync error: late"},
        {errors::access_denied("no"), Errc::refused, Code::access_denied, "Access denied: no"},
        {errors::crypto("bad"), Errc::crypto, Code::crypto, "Crypto error: bad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message, c.sentence);
        // The same error has to answer on both levels: a caller that knows only Errc sees
        // not_found, while the store can ask for the exact code such as secret_not_found.
        EXPECT_TRUE(c.error.is(c.general)) << c.sentence;
        EXPECT_TRUE(errors::is(c.error, c.code)) << c.sentence;
        // The pairwise loop below compares bare kind.code values, which is meaningful only when
        // the rows belong to one domain. This check establishes that first.
        EXPECT_EQ(c.error.kind.domain, errors::kDomain) << c.sentence;
    }
    // No two makers share a code.
    for (const auto& a : cases) {
        for (const auto& b : cases) {
            // Rows are told apart by address, so a row is skipped only against itself. The 18 rows
            // give 18 * 17 = 306 comparisons, each pair once in either order; a new maker needs
            // its own row here to be covered.
            if (&a != &b) {
                EXPECT_NE(a.error.kind.code, b.error.kind.code) << a.sentence << " / " << b.sentence;
            }
        }
    }
}

TEST(VaultErrorKinds, OnlyTheStoresVaultNotFoundMeansTheVaultIsMissing) {
    EXPECT_TRUE(errors::is_vault_not_found(errors::vault_not_found("v1")));
    EXPECT_TRUE(errors::is_definitely_missing(errors::vault_not_found("v1")));
    // The same words from elsewhere (a remote server, a wrapped engine text) say nothing for certain.
    for (const Error& look_alike : {make_error("Vault not found: v1"), errors::sync("Vault not found: v1"),
                                    make_error(Errc::not_found, "Vault not found: v1")}) {
        // The three look-alikes come closer step by step: a sentence with no kind named, the
        // store's own sync code, and the right general kind Errc::not_found. Even the last is
        // turned down, because only the store's vault_not_found code counts.
        EXPECT_FALSE(errors::is_vault_not_found(look_alike)) << look_alike.message;
        EXPECT_FALSE(errors::is_definitely_missing(look_alike)) << look_alike.message;
    }
}

class ErrorKindsTest : public VaultTest {};

TEST_F(ErrorKindsTest, SqliteReportsAMissingTableByKind) {
    // The test opens the file itself instead of going through the manager, and SQLite does not
    // create parent directories, so the folder has to exist first.
    std::filesystem::create_directories(vaults_dir());
    auto database = sqlite_database(vaults_dir() / "plain.db");
    // The coroutine reaches database through the captures of a temporary lambda. That temporary
    // lives until the end of this full expression, so the coroutine has to finish inside run().
    run([&]() -> boost::asio::awaitable<void> {
        auto connection = co_await database->connect();
        EXPECT_TRUE(connection.ok());
        // The ASSERT macros of gtest use a plain return, which a coroutine may not contain.
        // Coroutine bodies therefore check with EXPECT and leave by co_return before touching a
        // failed result.
        if (!connection) co_return;
        auto missing = co_await (*connection)->query("SELECT id FROM vault_header", DbParams());
        EXPECT_FALSE(missing.ok());
        if (!missing) {
            EXPECT_EQ(missing.message(), "Database error: no such table: vault_header");
            EXPECT_TRUE(errors::is(missing.error(), Code::missing_table));
        }
        // The misspelt keyword is a syntax error, so the engine fails for a reason other than a
        // missing table. It must get the general database code, or the store would take any failed
        // query for an absent table.
        auto other = co_await (*connection)->query("SELEC 1", DbParams());
        EXPECT_FALSE(other.ok());
        if (!other) {
            EXPECT_TRUE(errors::is(other.error(), Code::database)) << other.message();
            EXPECT_FALSE(errors::is(other.error(), Code::missing_table)) << other.message();
        }
    }());
}

// A database whose header query fails with a chosen error.
class HeaderFails final : public DbDatabase {
  public:
    HeaderFails(std::shared_ptr<DbDatabase> real, Error error)
        : real_(std::move(real)), error_(std::move(error)) {}
    // Each connection is the real one inside a Conn, which gets its own copy of the chosen error.
    // A failed real connect is passed on unchanged, so the chosen error appears only in answer to
    // the header query.
    boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        auto c = co_await real_->connect();
        if (!c) co_return c;
        co_return std::shared_ptr<DbConnection>(std::make_shared<Conn>(*c, error_));
    }

  private:
    struct Conn final : DbConnection {
        Conn(std::shared_ptr<DbConnection> c, Error e) : inner(std::move(c)), error(std::move(e)) {}
        boost::asio::awaitable<Status> execute_batch(std::string sql) override {
            // This is a plain function that hands back the inner awaitable, not a coroutine. That
            // works because the interface takes its arguments by value: the inner call owns its
            // copy of sql after this frame is gone.
            return inner->execute_batch(sql);
        }
        boost::asio::awaitable<Result<std::uint64_t>> execute(std::string sql, DbParams p) override {
            return inner->execute(sql, p);
        }
        boost::asio::awaitable<Result<DbRows>> query(std::string sql, DbParams p) override {
            // The match is a case-sensitive search for this piece of SQL, so the store's header
            // query has to contain exactly "FROM vault_header" to be caught. Other queries reach
            // the real file.
            if (sql.find("FROM vault_header") != std::string::npos) co_return error;
            co_return co_await inner->query(sql, p);
        }
        std::shared_ptr<DbConnection> inner;
        Error error;
    };
    std::shared_ptr<DbDatabase> real_;
    Error error_;
};

TEST_F(ErrorKindsTest, AVaultFileWithoutItsHeaderTableIsNotFound) {
    std::filesystem::create_directories(vaults_dir());
    const std::string id = "0f6c3a52-2b1e-4d7a-9c1b-6a8e2f4d5c10";
    {
        // The file is a valid SQLite database with a table of its own; only vault_header is
        // absent. The scope ends the test's own handle before the manager opens the same file.
        auto database = sqlite_database(vaults_dir() / (id + ".db"));
        run([&]() -> boost::asio::awaitable<void> {
            auto connection = co_await database->connect();
            EXPECT_TRUE(connection.ok());
            if (connection) {
                EXPECT_TRUE((co_await (*connection)->execute_batch("CREATE TABLE other(x)")).ok());
            }
        }());
    }
    // The engine's missing_table error for vault_header is turned into vault_not_found with the id
    // asked for, so the caller does not see the engine's sentence.
    auto opened = run(manager->open_vault_databases(id));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "Vault not found: " + id);
    EXPECT_TRUE(errors::is_vault_not_found(opened.error()));
}

TEST_F(ErrorKindsTest, AnEngineErrorThatOnlyReadsLikeAMissingTableIsPassedOn) {
    const std::string id = make_vault();
    // A new manager has not opened the vault yet, so the call below has to go through the opener
    // installed here and meet the failing header query.
    manager = restart();
    const Error look_alike = errors::database("no such table: vault_header");
    manager->set_local_opener([&](const std::filesystem::path& p) {
        return std::make_shared<HeaderFails>(sqlite_database(p), look_alike);
    });
    auto opened = run(manager->open_vault_databases(id));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "Database error: no such table: vault_header");
    EXPECT_FALSE(errors::is_vault_not_found(opened.error()));

    // The sentence is the same as before and only the code changes, from database to
    // missing_table. The outcome turns from a passed-on engine error to "Vault not found", which
    // shows that the store decides by kind.
    manager->set_local_opener([&](const std::filesystem::path& p) {
        return std::make_shared<HeaderFails>(sqlite_database(p),
                                             errors::missing_table("no such table: vault_header"));
    });
    auto missing = run(manager->open_vault_databases(id));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Vault not found: " + id);
}

}  // namespace
}  // namespace quorv::vault::testing
