// The vault schema: its exact text, what it creates, and what the engine then enforces.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <set>

#include "support.hpp"
#include "vault/schema.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

// Works on a bare database file in the temporary home, not on a vault of the manager; each
// connect() opens the same path again.
class SchemaTest : public VaultTest {
  protected:
    std::filesystem::path db_path() const { return home.root() / "schema.db"; }
    std::shared_ptr<DbConnection> connect() {
        auto c = run(sqlite_database(db_path())->connect());
        EXPECT_TRUE(c.ok());
        return *c;
    }
};

TEST_F(SchemaTest, TextIsTheGoldenBytes) {
    const std::string golden =
        test::read_file(std::filesystem::path(QUORV_VAULT_GOLDEN_DIR) / "vault_schema.sql");
    // Pins the golden file itself: if the schema and the golden text were edited alike, a changed
    // length would still fail here.
    ASSERT_EQ(golden.size(), 1966u);
    EXPECT_EQ(std::string(kVaultSchema), golden);
}

TEST_F(SchemaTest, AppliedTwiceLeavesOneCopyOfEachTableAndIndex) {
    auto c = connect();
    ASSERT_TRUE(run(apply_vault_schema(*c)).ok());
    // The second run meets the tables and indexes of the first and must succeed all the same.
    ASSERT_TRUE(run(apply_vault_schema(*c)).ok());
    // The filter leaves out SQLite's own entries, such as the automatic indexes behind primary
    // keys.
    auto rows = run(
        c->query("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name", {}));
    ASSERT_TRUE(rows.ok());
    // A multiset, so a repeated entry would show up instead of being merged.
    std::multiset<std::string> found;
    for (const auto& row : *rows) found.insert(*row.text(0) + " " + *row.text(1));
    EXPECT_EQ(found, (std::multiset<std::string>{"index idx_secrets_name", "index idx_shared_items_recipient",
                                                 "index idx_shared_items_secret", "table secrets",
                                                 "table shared_items", "table vault_header",
                                                 "table vault_members"}));
}

TEST_F(SchemaTest, EngineEnforcesTheDeclaredConstraints) {
    auto c = connect();
    ASSERT_TRUE(run(apply_vault_schema(*c)).ok());
    struct Case {
        const char* sql;
        bool accepted;
    };
    // The statements run in this order on one connection and build on each other. The second
    // repeats the first and is refused because u1 is already there; the third replaces that row.
    // The s2 row has 5 where s1 has NULL, and the refused secrets row has NULL in its second
    // column. Two header rows with the same name are both accepted, so the schema does not limit
    // vault_header to a single row.
    const Case cases[] = {
        {"INSERT INTO vault_members VALUES ('u1', x'00', 'w', 'member', 1, NULL)", true},
        {"INSERT INTO vault_members VALUES ('u1', x'00', 'w', 'member', 1, NULL)", false},
        {"INSERT OR REPLACE INTO vault_members VALUES ('u1', x'01', 'w', 'admin', 2, 'k')", true},
        {"INSERT INTO shared_items VALUES ('s1', 'r1', 'u2', x'00', 'w', NULL, 1)", true},
        {"INSERT INTO shared_items VALUES ('s2', 'r1', 'u2', x'00', 'w', 5, 1)", false},
        {"INSERT INTO secrets VALUES ('a', NULL, 'note', x'00', x'00', 'w', 1, 1)", false},
        {"INSERT INTO vault_header VALUES ('h1', 'n', x'00', 'u', 1, '\"Private\"', 'w')", true},
        {"INSERT INTO vault_header VALUES ('h2', 'n', x'00', 'u', 1, '\"Private\"', 'w')", true},
    };
    for (const Case& k : cases) EXPECT_EQ(run(c->execute(k.sql, {})).ok(), k.accepted) << k.sql;
}

}  // namespace
}  // namespace quorv::vault::testing
