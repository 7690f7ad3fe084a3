// The texts of a dump by engine: header, session lines, definitions with their terminators, the
// INSERT of a batch with each engine's literals, foreign keys, the sequence reset and SQL Server's
// identity lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dump/statements.hpp"

namespace quorv::db {
namespace {

// Compares the SQL text that the dump functions build with the exact text expected for each
// engine; no database is involved. Most tests are tables of cases run in a loop, so a new engine
// or type is covered by adding a row. The engines differ in how they quote names, how they write
// literals and how they end a statement, and those three differences run through all the expected
// texts.
TEST(DumpStatements, HeaderAndSessionLinesByEngine) {
    EXPECT_EQ(dump_header(Engine::postgres, "public"),
              "-- Quorv backup of PostgreSQL public\n"
              "-- Tables, rows, indexes, keys, triggers, views and routines. Not included:\n"
              "-- extensions, custom types, grants, and server settings.\n\n");
    struct Case {
        Engine engine;
        std::string label;
        std::optional<std::string> start;
        std::optional<std::string> end;
        std::string terminator;
    };
    // SQL Server has no session lines, and its terminator starts with a line break because GO has
    // to stand on a line of its own.
    const std::vector<Case> cases = {
        {Engine::postgres, "PostgreSQL", "SET client_encoding = 'UTF8';\n", std::nullopt, ";\n"},
        {Engine::mysql, "MySQL", "SET NAMES utf8mb4;\n", std::nullopt, ";\n"},
        {Engine::mariadb, "MariaDB", "SET NAMES utf8mb4;\n", std::nullopt, ";\n"},
        {Engine::sqlite, "SQLite", "PRAGMA foreign_keys = OFF;\n", "PRAGMA foreign_keys = ON;\n", ";\n"},
        {Engine::mssql, "SQL Server", std::nullopt, std::nullopt, "\nGO\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(engine_label(c.engine), c.label);
        EXPECT_EQ(dump_session_start(c.engine), c.start);
        EXPECT_EQ(dump_session_end(c.engine), c.end);
        EXPECT_EQ(statement_terminator(c.engine), c.terminator);
        EXPECT_TRUE(dump_header(c.engine, "x").starts_with("-- Quorv backup of " + c.label + " x\n"));
    }
}

// The text is trimmed, the run of semicolons at its end is removed, and the engine's terminator is
// added: "SELECT 1;;;" becomes "SELECT 1" and then "SELECT 1;". The text is not trimmed again
// after the removal, so "BEGIN END; ;" keeps its inner semicolon and the space. For MySQL and
// MariaDB the DELIMITER lines let a body contain semicolons without ending the statement early.
TEST(DumpStatements, DefinitionsLoseTrailingSemicolonsOnly) {
    struct Case {
        Engine engine;
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {Engine::mysql, "CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = 1; END;",
         "DELIMITER ;;\nCREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = 1; "
         "END;;\nDELIMITER ;\n"},
        // White space between two semicolons stops the removal.
        {Engine::mariadb, "BEGIN END; ;", "DELIMITER ;;\nBEGIN END; ;;\nDELIMITER ;\n"},
        {Engine::postgres, "\n  CREATE VIEW v AS SELECT 1;;; \n", "CREATE VIEW v AS SELECT 1;\n"},
        {Engine::sqlite, "CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM b; END",
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM b; END;\n"},
        {Engine::mssql, "CREATE VIEW v AS SELECT 1;", "CREATE VIEW v AS SELECT 1\nGO\n"},
        // A no-break space is white space too.
        {Engine::postgres, "SELECT 1;\xC2\xA0", "SELECT 1;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(definition_statement(c.engine, c.text), c.written) << c.text;
}

TEST(DumpStatements, InsertBatchesWriteEachEnginesLiterals) {
    // Binary values arrive as text such as "0x00ff", and a missing value as nullopt, which is
    // written as NULL for every engine. The quote and the backslash in the second column show how
    // each engine escapes text.
    const std::vector<Row> rows = {
        Row{std::string("1"), std::string("it's a \\ path"), std::string("0x00ff")},
        Row{std::string("2"), std::nullopt, std::string("0x")},
    };
    // PostgreSQL gets quoted text for all three types, the integer and the bytea included.
    const std::vector<std::string> types = {"integer", "text", "bytea"};
    struct Case {
        Engine engine;
        std::vector<std::string> types;
        std::string written;
    };
    // The column's type decides the literal. For a MySQL or MariaDB binary column the characters
    // of the value are written in hex, so "0x00ff" becomes 0x307830306666, while SQLite and SQL
    // Server take the digits after 0x as the bytes themselves. The MySQL case lists two types for
    // three columns, and the third value is then written as quoted text.
    const std::vector<Case> cases = {
        {Engine::postgres, types,
         "INSERT INTO \"s\".\"t\" (\"a\", \"b\", \"c\") VALUES\n  ('1', 'it''s a \\ path', '0x00ff'),\n"
         "  ('2', NULL, '0x');\n"},
        // Backslashes are always doubled in a MySQL dump; a binary value is its bytes in hex, so the
        // bytes of the text "0x" are 0x3078.
        {Engine::mariadb,
         {"int", "text", "blob"},
         "INSERT INTO `s`.`t` (`a`, `b`, `c`) VALUES\n  ('1', 'it''s a \\\\ path', 0x307830306666),\n"
         "  ('2', NULL, 0x3078);\n"},
        {Engine::mysql,
         {"int", "varbinary"},
         "INSERT INTO `s`.`t` (`a`, `b`, `c`) VALUES\n  ('1', 0x697427732061205c2070617468, '0x00ff'),\n"
         "  ('2', NULL, '0x');\n"},
        // SQLite types are storage classes: an integer is written bare.
        {Engine::sqlite,
         {"integer", "text", "blob"},
         "INSERT INTO \"s\".\"t\" (\"a\", \"b\", \"c\") VALUES\n  (1, 'it''s a \\ path', X'00ff'),\n"
         "  (2, NULL, X'');\n"},
        {Engine::mssql,
         {"int", "nvarchar", "varbinary"},
         "INSERT INTO [s].[t] ([a], [b], [c]) VALUES\n  (N'1', N'it''s a \\ path', 0x00ff),\n"
         "  (N'2', NULL, 0x)\nGO\n"},
    };
    for (const Case& c : cases) {
        // insert_statement takes the table and the column list already quoted, so both must be in
        // the style of the engine under test.
        const std::string table = c.engine == Engine::mssql   ? "[s].[t]"
                                  : is_mysql_family(c.engine) ? "`s`.`t`"
                                                              : "\"s\".\"t\"";
        const std::string columns = quoted_name_list(c.engine, {"a", "b", "c"});
        EXPECT_EQ(insert_statement(c.engine, table, columns, c.types, rows), c.written)
            << engine_label(c.engine);
    }
}

// SQLite values are read in pairs, the storage class before the value, and each is written by its
// own class whatever the column's first value was.
TEST(DumpStatements, TypedValuesAreWrittenByTheirOwnStorageClass) {
    // With true, each column is preceded by its typeof, so a row holds two values per column. A
    // double quote inside a name is doubled.
    EXPECT_EQ(dump_select_list(Engine::sqlite, {"a", "b\"c"}, true),
              "typeof(\"a\"), \"a\", typeof(\"b\"\"c\"), \"b\"\"c\"");
    EXPECT_EQ(dump_select_list(Engine::mariadb, {"a", "b"}, false), "`a`, `b`");
    // Each row is class, value, class, value for two columns. The same text "0x41" is a blob in
    // the first row and plain text in the second, and "7" appears as integer, real and text.
    const std::vector<Row> rows = {
        Row{std::string("blob"), std::string("0x41"), std::string("integer"), std::string("7")},
        Row{std::string("text"), std::string("0x41"), std::string("real"), std::string("7")},
        Row{std::string("null"), std::nullopt, std::string("text"), std::string("7")},
    };
    // The real 7 is written as 7.0, as a bare 7 would be an integer literal in SQLite.
    const std::vector<std::vector<std::string>> expected = {
        {"X'41'", "7"}, {"'0x41'", "7.0"}, {"NULL", "'7'"}};
    // The list of column types is empty because every value brings its own class.
    EXPECT_EQ(row_literals(Engine::sqlite, {}, rows, true), expected);
    // The literals are joined as they are; quoting them again here would spoil them.
    EXPECT_EQ(insert_literals_statement(Engine::sqlite, "\"t\"", "\"a\", \"b\"", expected),
              "INSERT INTO \"t\" (\"a\", \"b\") VALUES\n  (X'41', 7),\n  ('0x41', 7.0),\n  (NULL, '7');\n");
}

TEST(DumpStatements, AnAlwaysIdentityTableOverridesTheSystemValue) {
    const std::vector<Row> rows = {Row{std::string("1"), std::string("a")}};
    // PostgreSQL refuses explicit values for a GENERATED ALWAYS identity column unless the INSERT
    // has this clause, which belongs between the column list and VALUES. The last argument asks
    // for it.
    EXPECT_EQ(
        insert_statement(Engine::postgres, "\"public\".\"t\"", "\"id\", \"v\"", {"int4", "text"}, rows, true),
        "INSERT INTO \"public\".\"t\" (\"id\", \"v\") OVERRIDING SYSTEM VALUE VALUES\n  ('1', 'a');\n");
}

TEST(DumpStatements, ForeignKeysSkipOnlyTheExactNoAction) {
    // The key names no schema for its parent, so the schema passed to foreign_key_statement is
    // used: "public" here and "dbo" in the last case. NO ACTION on delete gets no clause, while
    // CASCADE on update is written.
    DumpForeignKey key{"fk", {"a", "b"}, std::nullopt, "parent", {"x", "y"}, "NO ACTION", "CASCADE"};
    EXPECT_EQ(foreign_key_statement(Engine::postgres, "\"public\".\"child\"", "public", key),
              "ALTER TABLE \"public\".\"child\" ADD CONSTRAINT \"fk\" FOREIGN KEY (\"a\", \"b\") REFERENCES "
              "\"public\".\"parent\" (\"x\", \"y\") ON UPDATE CASCADE;\n");
    // Lower case and a trailing space make this differ from the exact NO ACTION, so it is written
    // unchanged, space included. An action that is nullopt gets no clause.
    key.onDelete = "no action ";
    key.onUpdate = std::nullopt;
    // A schema in the key itself is used for the parent, even when no default is passed.
    key.refSchema = "other";
    EXPECT_EQ(foreign_key_statement(Engine::mariadb, "`child`", std::nullopt, key),
              "ALTER TABLE `child` ADD CONSTRAINT `fk` FOREIGN KEY (`a`, `b`) REFERENCES `other`.`parent` "
              "(`x`, `y`) ON DELETE no action ;\n");
    key.refSchema = std::nullopt;
    key.onDelete = "SET NULL";
    EXPECT_EQ(foreign_key_statement(Engine::mssql, "[dbo].[c]", "dbo", key),
              "ALTER TABLE [dbo].[c] ADD CONSTRAINT [fk] FOREIGN KEY ([a], [b]) REFERENCES [dbo].[parent] "
              "([x], [y]) ON DELETE SET NULL\nGO\n");
}

TEST(DumpStatements, SequenceResetAndIdentityLines) {
    // The table name is used in two ways. Inside pg_get_serial_sequence it is a string literal, so
    // the quote in o'rders is doubled; after FROM it is an identifier and stays as it is. MAX over
    // an empty table is NULL, which COALESCE turns into 1.
    EXPECT_EQ(setval_statement(Engine::postgres, "\"public\".\"o'rders\"", "id"),
              "SELECT setval(pg_get_serial_sequence('\"public\".\"o''rders\"', 'id'), COALESCE((SELECT "
              "MAX(\"id\") FROM \"public\".\"o'rders\"), 1));\n");
    // SQL Server accepts explicit identity values only while this is ON, and for one table per
    // session at a time, so OFF has to follow before the next table's turn.
    EXPECT_EQ(identity_insert_statement(Engine::mssql, "[dbo].[t]", true),
              "SET IDENTITY_INSERT [dbo].[t] ON\nGO\n");
    EXPECT_EQ(identity_insert_statement(Engine::mssql, "[dbo].[t]", false),
              "SET IDENTITY_INSERT [dbo].[t] OFF\nGO\n");
}

}  // namespace
}  // namespace quorv::db
