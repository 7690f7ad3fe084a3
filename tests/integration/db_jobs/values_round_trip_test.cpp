// Values a backup must not change: a table backed up and restored into a fresh database equals its
// original byte for byte (the hex of every column, NULL told apart from empty), on MariaDB (a
// utf8mb4 and a latin1 table), PostgreSQL (a UTF-8, a LATIN1 and a SQL_ASCII database, which keeps
// bytes that are not UTF-8) and SQLite, each logged
// in as a user without privileges of its own. The values: NULL and empty, text that looks like hex,
// numbers, NULL or SQL, quotes, backslashes, line breaks, characters outside ASCII, and binary
// values of every byte 0x00 to 0xFF; on SQLite also each value's own storage class.
#include <string>
#include <vector>

#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "jobs_fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db::jobs_test {
namespace {

// Texts every table stores.
const std::vector<std::string> kTexts = {
    "",
    "NULL",
    "null",
    "0x41",
    "0x",
    "0X41",
    "x'41'",
    "X''",
    "12",
    "-0",
    "1e5",
    "it's",
    "\"quoted\"",
    "back\\slash",
    "\\x41",
    "\\\\",
    "trailing\\",
    "new\nline\r\ttab",
    "line\n-- not a comment\n/* nor this */",
    "line\nDELIMITER ;;\nmore;;",
    "'; DROP TABLE vals; --",
    "$$dollar$$ $q$",
    "a;b",
    "caf\u00e9 \u00ff \u00c0",
};
// Texts only Unicode tables store.
const std::vector<std::string> kWideTexts = {"\u03a9 \u20ac \U0001F600", "\u65e5\u672c"};

std::string every_byte() {
    std::string out;
    for (int b = 0; b < 256; ++b) out.push_back(static_cast<char>(b));
    return out;
}

// Binary values.
const std::vector<std::string> kBinaries = {
    "", every_byte(), "0x41", "0x", std::string("\0", 1), "'\\", "caf\xc3\xa9", "\xff\xfe", "NULL",
};

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4U]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0fU]);
    }
    return out;
}

// INSERT INTO `table` VALUES (the values, joined by a comma and a space).
std::string insert_row(const std::string& table, const std::vector<std::string>& values) {
    std::string out = "INSERT INTO ";
    out += table;
    out += " VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += values[i];
    }
    out += ')';
    return out;
}

class ValuesRoundTrip : public JobCase {
  protected:
    // The texts a table of `wide` characters holds, and the value of row i (row 0 has none).
    static std::vector<std::string> texts(bool wide) {
        std::vector<std::string> out = kTexts;
        if (wide) out.insert(out.end(), kWideTexts.begin(), kWideTexts.end());
        return out;
    }
    static std::size_t row_count(bool wide) { return std::max(texts(wide).size(), kBinaries.size()) + 1; }

    // Dumps `request` on `source` and runs the file on `target`, both to a "done" end; gives the
    // dump's text.
    std::string round_trip(SqlConn& source, const DumpRequest& request, SqlConn& target) {
        const auto path = dir_ / "values.sql";
        JobRecord backup;
        auto dumped = back_up(source, request, path, backup);
        EXPECT_TRUE(dumped.ok()) << dumped.message();
        backup.expect_progress_then_one_end("done");
        JobRecord restored;
        auto ran = restore(target, request.engine, path, false, restored);
        EXPECT_TRUE(ran.ok()) << ran.message() << "\n" << read(path);
        restored.expect_progress_then_one_end("done");
        return read(path);
    }
};

TEST_F(ValuesRoundTrip, MariadbTablesComeBackByteForByte) {
    if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    const testpeers::Mariadb& server = JobPeers::mariadb();
    server.admin(
        "CREATE DATABASE vals CHARACTER SET utf8mb4; CREATE DATABASE vals_copy CHARACTER SET utf8mb4;"
        "CREATE USER dumper@'%' IDENTIFIED BY 'dumper-pw';"
        "GRANT ALL ON vals.* TO dumper@'%'; GRANT ALL ON vals_copy.* TO dumper@'%';");
    auto login = [&](const std::string& database) -> std::unique_ptr<SqlConn> {
        const MysqlOptions o{.host = "127.0.0.1",
                             .port = server.port(),
                             .user = "dumper",
                             .tls = MysqlTls::disable,
                             .password = std::string("dumper-pw"),
                             .database = database};
        auto conn = rt_.block_on(MysqlConn::connect(o));
        EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
        return conn.ok() ? std::move(*conn) : nullptr;
    };
    auto source = login("vals");
    ASSERT_TRUE(source);
    exec(*source,
         {"CREATE TABLE wide (id INT PRIMARY KEY, t TEXT, v VARCHAR(600), b BLOB, vb VARBINARY(600), "
          "bt BIT(8)) CHARACTER SET utf8mb4",
          "CREATE TABLE narrow (id INT PRIMARY KEY, t TEXT, v VARCHAR(600)) CHARACTER SET latin1"});
    for (const bool wide : {true, false}) {
        const std::vector<std::string> all = texts(wide);
        for (std::size_t i = 1; i < row_count(wide); ++i) {
            const std::string text = "CONVERT(X'" + hex(all[(i - 1) % all.size()]) + "' USING utf8mb4)";
            const std::string bytes = "X'" + hex(kBinaries[(i - 1) % kBinaries.size()]) + "'";
            const std::string id = std::to_string(i);
            exec(*source,
                 {wide ? insert_row("wide", {id, text, text, bytes, bytes, std::to_string(i * 37 % 256)})
                       : insert_row("narrow", {id, text, text})});
        }
        exec(*source, {std::string("INSERT INTO ") + (wide ? "wide" : "narrow") + " (id) VALUES (0)"});
    }
    const std::vector<std::string> checks = {
        "SELECT id, HEX(t), HEX(v), HEX(b), HEX(vb), HEX(bt) FROM wide ORDER BY id",
        "SELECT id, HEX(t), HEX(v) FROM narrow ORDER BY id"};
    auto target = login("vals_copy");
    ASSERT_TRUE(target);
    const std::string dump = round_trip(
        *source, {Engine::mariadb, "vals", std::nullopt, DumpOptions{std::nullopt, true, true, false, false}},
        *target);
    // Binary values as hexadecimal literals of their bytes, texts as strings, whatever they hold.
    EXPECT_NE(dump.find("('4', '0x41', '0x41', 0x3078, 0x3078, 0x94)"), std::string::npos) << dump;
    for (const std::string& check : checks) {
        const auto before = rows(*source, check);
        EXPECT_EQ(before.size(), row_count(true) - (check.find("narrow") != std::string::npos ? 2 : 0));
        EXPECT_EQ(rows(*target, check), before) << check;
    }
}

TEST_F(ValuesRoundTrip, PostgresTablesComeBackByteForByteInUtf8Latin1AndSqlAsciiDatabases) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    const testpeers::PostgresServer& server = JobPeers::postgres();
    testpeers::psql_or_throw(server, "CREATE ROLE dumper LOGIN PASSWORD 'dumper-Pass-1'", "postgres");
    for (const char* encoding : {"UTF8", "LATIN1", "SQL_ASCII"}) {
        SCOPED_TRACE(encoding);
        const std::string db = std::string("vals_") + encoding;
        for (const std::string& name : {db, db + "_copy"})
            testpeers::psql_or_throw(server,
                                     "CREATE DATABASE \"" + name + "\" OWNER dumper ENCODING '" + encoding +
                                         "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0",
                                     "postgres");
        auto login = [&](const std::string& database) -> std::unique_ptr<SqlConn> {
            PgOptions o;
            o.host = "127.0.0.1";
            o.port = server.port();
            o.user = "dumper";
            o.dbname = database;
            o.tls = PgTlsMode::disable;
            o.password = "dumper-Pass-1";
            auto conn = rt_.block_on(open_pg_conn(o));
            EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
            return conn.ok() ? std::move(*conn) : nullptr;
        };
        auto source = login(db);
        ASSERT_TRUE(source);
        // SQL_ASCII keeps any bytes, also those that are not UTF-8, and converts nothing.
        const bool ascii = std::string(encoding) == "SQL_ASCII";
        const bool wide = std::string(encoding) != "LATIN1";
        exec(*source, {"CREATE TABLE vals (id int PRIMARY KEY, t text, v varchar(600), b bytea, a text[])"});
        std::vector<std::string> all = texts(wide);
        if (ascii) all.insert(all.end(), {"caf\xe9", "\xff\xfe\x80 it's \\"});
        const std::size_t count = std::max(all.size(), kBinaries.size()) + 1;
        for (std::size_t i = 1; i < count; ++i) {
            const std::string text = "convert_from('\\x" + hex(all[(i - 1) % all.size()]) + "', '" +
                                     (ascii ? "SQL_ASCII" : "UTF8") + "')";
            const std::string bytes = "'\\x" + hex(kBinaries[(i - 1) % kBinaries.size()]) + "'::bytea";
            std::string array = "ARRAY[";
            array += text;
            array += ", NULL, 'NULL', '', 'a,b', '{\"}']";
            exec(*source, {insert_row("vals", {std::to_string(i), text, text, bytes, array})});
        }
        exec(*source, {"INSERT INTO vals (id) VALUES (0)"});
        const std::string check =
            "SELECT id, encode(convert_to(t, getdatabaseencoding()), 'hex'), encode(convert_to(v, "
            "getdatabaseencoding()), 'hex'), encode(b, 'hex'), encode(convert_to(a::text, "
            "getdatabaseencoding()), 'hex') FROM vals ORDER BY id";
        auto target = login(db + "_copy");
        ASSERT_TRUE(target);
        const std::string dump = round_trip(
            *source, {Engine::postgres, db, "public", DumpOptions{std::nullopt, true, true, false, false}},
            *target);
        // The dump is UTF-8 text whatever the database's encoding; only bytes the server cannot
        // convert are escaped.
        EXPECT_NE(dump.find("'caf\u00e9 \u00ff \u00c0'"), std::string::npos) << dump;
        if (ascii) {
            EXPECT_NE(dump.find("E'caf\\xe9'"), std::string::npos) << dump;
        }
        const auto before = rows(*source, check);
        EXPECT_EQ(before.size(), count);
        EXPECT_EQ(rows(*target, check), before);
    }
}

TEST_F(ValuesRoundTrip, SqliteValuesComeBackWithTheirBytesAndStorageClasses) {
    auto source = sqlite_session(dir_ / "vals.db", true);
    ASSERT_TRUE(source);
    exec(*source, {"CREATE TABLE vals (id INTEGER PRIMARY KEY, t TEXT, b BLOB, n BLOB, r REAL)"});
    // Values of every storage class in a column without affinity, and texts SQL cannot quote.
    const std::vector<std::string> untyped = {"1",
                                              "'1'",
                                              "1.5",
                                              "3.0",
                                              "1e300",
                                              "0.1",
                                              "-2.5e-300",
                                              "X'31'",
                                              "'0x41'",
                                              "9e999",
                                              "-9e999",
                                              "9223372036854775807",
                                              "-9223372036854775808",
                                              "X''",
                                              "''",
                                              "CAST(X'610062' AS TEXT)",
                                              "CAST(X'ff41' AS TEXT)",
                                              "NULL"};
    std::vector<std::string> all = texts(true);
    const std::size_t count = std::max({all.size(), kBinaries.size(), untyped.size()}) + 1;
    for (std::size_t i = 1; i < count; ++i) {
        const std::string text = "CAST(X'" + hex(all[(i - 1) % all.size()]) + "' AS TEXT)";
        const std::string bytes = "X'" + hex(kBinaries[(i - 1) % kBinaries.size()]) + "'";
        exec(*source, {insert_row("vals", {std::to_string(i), text, bytes, untyped[(i - 1) % untyped.size()],
                                           std::to_string(i) + " * 0.1"})});
    }
    exec(*source, {"INSERT INTO vals (id) VALUES (0)"});
    auto target = sqlite_session(dir_ / "copy.db", true);
    ASSERT_TRUE(target);
    round_trip(*source,
               {Engine::sqlite, "main", std::nullopt, DumpOptions{std::nullopt, true, true, false, false}},
               *target);
    const std::string check =
        "SELECT id, typeof(t), hex(t), typeof(b), hex(b), typeof(n), hex(n), printf('%.17g', n), typeof(r), "
        "printf('%.17g', r) FROM vals ORDER BY id";
    const auto before = rows(*source, check);
    EXPECT_EQ(before.size(), count);
    EXPECT_EQ(rows(*target, check), before);
}

}  // namespace
}  // namespace quorv::db::jobs_test
