// Row edits as the front end sends them and the statements they become, per engine.
#include <gtest/gtest.h>

#include "db/edit/apply_edits.hpp"
#include "db/edit/row_edit.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

// A parse failure is recorded without stopping the test, and the caller then gets an empty list
// instead of reading a failed result.
std::vector<RowEdit> edits_of(std::string_view json) {
    auto edits = records::from_json<std::vector<RowEdit>>(json);
    EXPECT_TRUE(edits.ok()) << edits.message();
    return edits.ok() ? *edits : std::vector<RowEdit>{};
}

// Gives the parser's message, or "read" when the JSON was accepted. That word matches none of the
// expected parts, so a wrongly accepted case fails and prints it.
std::string refusal(std::string_view json) {
    auto edits = records::from_json<std::vector<RowEdit>>(json);
    return edits.ok() ? std::string("read") : edits.message();
}

TEST(RowEditRecords, ReadAsTheFrontEndSendsThem) {
    // Each edit takes a different accepted shape: the key may come before the kind, a cell may be
    // an object or a two-element array, a cell without a value reads as null, and values on a
    // delete are dropped.
    const auto edits =
        edits_of(R"([{"key":[{"column":"id","value":"1"}],"kind":"update","values":[["name","x"]]},)"
                 R"({"kind":"delete","key":[{"column":"id"}],"values":[{"column":"ignored","value":"v"}]},)"
                 R"({"kind":"insert","values":[]}])");
    ASSERT_EQ(edits.size(), 3u);
    // std::get throws if the variant holds another alternative, so this line also checks that the
    // kind was read correctly.
    const auto& update = std::get<row_edit::Update>(edits[0].as_variant());
    EXPECT_EQ(update.values, (std::vector<EditCell>{{"name", "x"}}));
    const auto& del = std::get<row_edit::Delete>(edits[1].as_variant());
    EXPECT_EQ(del.key, (std::vector<EditCell>{{"id", std::nullopt}}));
    EXPECT_TRUE(is_insert(edits[2]));

    struct Case {
        std::string json;
        std::string part;
    };
    // Beyond missing fields and an unknown kind, these pin that a number is not turned into text
    // (5 is refused, "5" would be a string) and that a cell array needs exactly two elements. One
    // element and three elements are refused with different messages.
    const Case cases[] = {
        {R"([{"kind":"update","key":[]}])", "missing field `values`"},
        {R"([{"key":[]}])", "missing field `kind`"},
        {R"([{"kind":"upsert","key":[]}])", "unknown variant `upsert`"},
        {R"([{"kind":"insert","values":[{"column":"n","value":5}]}])", "invalid type: integer `5`"},
        {R"([{"kind":"insert","values":[["n"]]}])", "struct Cell with 2 elements"},
        {R"([{"kind":"insert","values":[["n","v","w"]]}])", "invalid length 3"},
    };
    // Only a part of the message is compared, so the wording around it, such as a position, is
    // free to change.
    for (const auto& c : cases) EXPECT_NE(refusal(c.json).find(c.part), std::string::npos) << refusal(c.json);
}

TEST(RowEditSql, StatementsPerEngine) {
    const auto edits = edits_of(
        R"([{"kind":"update","key":[{"column":"id","value":"7"},{"column":"k","value":null}],)"
        R"("values":[{"column":"name","value":"O'Brien \\ x"},{"column":"gone","value":null}]},)"
        R"({"kind":"insert","values":[{"column":"id","value":"8"},{"column":"name","value":"a\\b"}]},)"
        R"({"kind":"insert","values":[]},)"
        R"({"kind":"delete","key":[{"column":"id","value":"7"},{"column":"k","value":"2"}]}])");
    struct Case {
        Engine engine;
        // No schema and an empty schema both leave the table name unqualified, as the SQLite and
        // SQL Server cases show. A quote inside the name is doubled, so pub"lic becomes
        // "pub""lic".
        std::optional<std::string_view> schema;
        // Of the engines given escape here, only MySQL doubles the backslash: a\b becomes 'a\\b'.
        // Postgres and SQL Server keep it single under the same setting, and so does MariaDB under
        // plain.
        Backslashes backslashes;
        std::vector<std::string> statements;
    };
    // Values are quoted even when they look numeric, so the id is compared with '7'. An insert
    // without values needs its own form: () VALUES () for MySQL and MariaDB, DEFAULT VALUES for
    // the others. Statements keep the order of the edits.
    const Case cases[] = {
        {Engine::postgres,
         "pub\"lic",
         Backslashes::escape,
         {R"(UPDATE "pub""lic"."t" SET "name" = 'O''Brien \ x', "gone" = NULL WHERE "id" = '7' AND "k" IS NULL)",
          R"(INSERT INTO "pub""lic"."t" ("id", "name") VALUES ('8', 'a\b'))",
          R"(INSERT INTO "pub""lic"."t" DEFAULT VALUES)",
          R"(DELETE FROM "pub""lic"."t" WHERE "id" = '7' AND "k" = '2')"}},
        {Engine::mysql,
         "db",
         Backslashes::escape,
         {R"(UPDATE `db`.`t` SET `name` = 'O''Brien \\ x', `gone` = NULL WHERE `id` = '7' AND `k` IS NULL)",
          R"(INSERT INTO `db`.`t` (`id`, `name`) VALUES ('8', 'a\\b'))",
          R"(INSERT INTO `db`.`t` () VALUES ())", R"(DELETE FROM `db`.`t` WHERE `id` = '7' AND `k` = '2')"}},
        {Engine::mariadb,
         "db",
         Backslashes::plain,
         {R"(UPDATE `db`.`t` SET `name` = 'O''Brien \ x', `gone` = NULL WHERE `id` = '7' AND `k` IS NULL)",
          R"(INSERT INTO `db`.`t` (`id`, `name`) VALUES ('8', 'a\b'))",
          R"(INSERT INTO `db`.`t` () VALUES ())", R"(DELETE FROM `db`.`t` WHERE `id` = '7' AND `k` = '2')"}},
        {Engine::sqlite,
         std::nullopt,
         Backslashes::plain,
         {R"(UPDATE "t" SET "name" = 'O''Brien \ x', "gone" = NULL WHERE "id" = '7' AND "k" IS NULL)",
          R"(INSERT INTO "t" ("id", "name") VALUES ('8', 'a\b'))", R"(INSERT INTO "t" DEFAULT VALUES)",
          R"(DELETE FROM "t" WHERE "id" = '7' AND "k" = '2')"}},
        {Engine::mssql,
         "",
         Backslashes::escape,
         {R"(UPDATE [t] SET [name] = N'O''Brien \ x', [gone] = NULL WHERE [id] = N'7' AND [k] IS NULL)",
          R"(INSERT INTO [t] ([id], [name]) VALUES (N'8', N'a\b'))", R"(INSERT INTO [t] DEFAULT VALUES)",
          R"(DELETE FROM [t] WHERE [id] = N'7' AND [k] = N'2')"}},
    };
    for (const auto& c : cases) {
        auto built = row_edit_sql(c.engine, c.schema, "t", edits, c.backslashes);
        // The result is dereferenced below, so a refusal has to end the test here.
        ASSERT_TRUE(built.ok()) << built.message();
        EXPECT_EQ(*built, c.statements);
    }
}

TEST(RowEditSql, TheFirstEditThatCannotBeBuiltRefusesTheWholeList) {
    struct Case {
        std::string json;
        std::string_view message;
    };
    // The first case lacks both values and key and gets the values message, so values are checked
    // before the key. In the second, the update at index 1 and the delete at index 2 are both bad,
    // and the earlier one is reported. The valid insert ahead of a bad delete does not rescue the
    // list: the result is an error, not a shorter list.
    const Case cases[] = {
        {R"([{"kind":"update","key":[],"values":[]}])", kUpdateNeedsValue},
        {R"([{"kind":"insert","values":[]},{"kind":"update","key":[{"column":"id","value":"1"}],"values":[]},)"
         R"({"kind":"delete","key":[]}])",
         kUpdateNeedsValue},
        {R"([{"kind":"insert","values":[]},{"kind":"delete","key":[]}])", kNoPrimaryKey},
        {R"([{"kind":"update","key":[],"values":[{"column":"a","value":"1"}]}])", kNoPrimaryKey},
    };
    for (const auto& c : cases) {
        auto built = row_edit_sql(Engine::postgres, std::nullopt, "t", edits_of(c.json));
        ASSERT_FALSE(built.ok()) << c.json;
        EXPECT_EQ(built.message(), c.message);
    }
    // An empty list is no error: it succeeds and gives no statements.
    auto none = row_edit_sql(Engine::postgres, std::nullopt, "t", {});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST(RowEditSql, TransactionStatementsOfEachEngine) {
    EXPECT_EQ(transaction_statements(Engine::mssql).begin, "BEGIN TRANSACTION");
    EXPECT_EQ(transaction_statements(Engine::mssql).commit, "COMMIT TRANSACTION");
    EXPECT_EQ(transaction_statements(Engine::mssql).rollback, "ROLLBACK TRANSACTION");
    // These four share the short forms; SQL Server alone spells out TRANSACTION in all three.
    for (const Engine engine : {Engine::postgres, Engine::mysql, Engine::mariadb, Engine::sqlite}) {
        EXPECT_EQ(transaction_statements(engine).begin, "BEGIN");
        EXPECT_EQ(transaction_statements(engine).commit, "COMMIT");
        EXPECT_EQ(transaction_statements(engine).rollback, "ROLLBACK");
    }
}

}  // namespace
}  // namespace quorv::db
