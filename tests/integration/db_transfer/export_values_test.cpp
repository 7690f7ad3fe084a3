// The SQL of db_export gives the table back: a table of awkward values (NULL and empty, quotes,
// backslashes, line breaks, bytes that are not UTF-8, big and odd numbers, dates, binary data) is
// exported, the file is run into an empty table by the engine's own tool (psql, mariadb, sqlite3)
// as a user without privileges of its own, and both tables are read back byte for byte: PostgreSQL
// in a UTF-8 and a SQL_ASCII database, MariaDB in its default sql_mode and with
// NO_BACKSLASH_ESCAPES, SQLite with values of every storage class in a column without a type.
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "peers/process.hpp"
#include "support/skip_unless_ci.hpp"
#include "transfer_fixture.hpp"

namespace db_registry_test {
namespace {

// Fills a table vals with awkward values, exports it as SQL, runs the file into an empty copy with
// the engine's own tool and compares both tables through one check query. The source rows are
// written by the tool as well, so the export is the only step that goes through the commands.
// Texts enter as hexadecimal, which keeps the set-up free of the quoting under test. Shorter value
// lists are repeated with i % size, and row 0 holds NULL outside its key. On the servers, the user
// must exist before the connection and the tools use it.
constexpr const char* kPgUser = "exporter";
constexpr const char* kPgPassword = "Exporter-pw-1";
constexpr const char* kMariaUser = "exporter";
constexpr const char* kMariaPassword = "exporter-pw";

// Helpers that need a password add it to a copy of this map, so it never reaches the shared one.
const std::map<std::string, std::string> kToolPath = {{"PATH", "/usr/bin:/bin"}};

// Writes two lower-case digits per byte, high half first, so that it's becomes 69742773 and needs
// no quoting inside a SQL literal.
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Without the cast a byte such as 0xe9 is negative where char is signed, and the shifted
        // value would index outside the table.
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4U]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0fU]);
    }
    return out;
}

std::string every_byte() {
    std::string out;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) out.push_back(static_cast<char>(b));
    return out;
}

// "INSERT INTO vals VALUES (" and the values joined by a comma and a space.
std::string insert_row(std::initializer_list<std::string_view> values) {
    std::string out = "INSERT INTO vals VALUES (";
    for (const std::string_view value : values) {
        // A last character of '(' marks the first value, so 1 and 'a' give "VALUES (1, 'a')". A
        // value that itself ended in an opening bracket would lose the comma after it.
        if (out.back() != '(') out += ", ";
        out += value;
    }
    out += ')';
    return out;
}

// Texts every table stores (UTF-8).
const std::vector<std::string> kTexts = {
    "",
    "NULL",
    "0x41",
    "12",
    "-0",
    "it's",
    "back\\slash",
    "\\x41 \\' \\\\",
    "trailing\\",
    "new\nline\r\n\ttab",
    std::string("nul\0byte", 8),
    "ctrl-z \x1a",
    "line\n-- not a comment\n/* nor this */",
    "line\nDELIMITER ;;\nmore;;",
    "'; DROP TABLE vals; --",
    "$$dollar$$ $q$",
    "caf\u00e9 \u03a9 \U0001F600",
};

// export_sql goes through db_export, while the other helpers start the engines' own tools, so
// loading and reading back do not depend on the code that wrote the file. A tool that ends with a
// non-zero status fails the case with its output but does not stop it.
class ExportValues : public TransferTest {
  protected:
    // The source is a raw piece of JSON that names both table and query, one of them null, without
    // a comma at either end. The answer is the number of rows written.
    json::value export_sql(const std::string& id, const std::string& database, const std::string& source,
                           const std::filesystem::path& path) {
        return ok("db_export", R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) +
                                   R"(,"schema":null,)" + source + R"(,"format":"sql","path":)" +
                                   quoted(path.string()) + "}");
    }

    // psql -f as the unprivileged user; fails the case on any error.
    static void psql_file(const std::string& database, const std::filesystem::path& file) {
        auto env = kToolPath;
        env["PGPASSWORD"] = kPgPassword;
        env["PGSSLMODE"] = "disable";
        // Without ON_ERROR_STOP psql carries on after a failed statement and still ends with
        // status 0, which would hide a broken export. -X keeps a user's start-up file from
        // changing the settings.
        const auto ran = testpeers::run(
            {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
             std::to_string(Peers::postgres().port()), "-U", kPgUser, "-d", database, "-f", file.string()},
            env);
        EXPECT_EQ(ran.status, 0) << ran.output;
    }
    static std::string psql_rows(const std::string& database, const std::string& sql) {
        auto env = kToolPath;
        env["PGPASSWORD"] = kPgPassword;
        env["PGSSLMODE"] = "disable";
        // -A and -t drop the alignment, the header and the row count, which leaves one line per
        // row; the callers count newlines to count rows.
        const auto ran = testpeers::run(
            {"/usr/bin/psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
             std::to_string(Peers::postgres().port()), "-U", kPgUser, "-d", database, "-c", sql},
            env);
        EXPECT_EQ(ran.status, 0) << ran.output;
        return ran.output;
    }

    // The mariadb tool as the unprivileged user, in batch mode, reading and writing UTF-8 (the
    // export's texts are): `sql` alone, or the file's statements through its own reader (source).
    static std::string mariadb(const std::string& database, const std::string& sql) {
        auto env = kToolPath;
        env["MYSQL_PWD"] = kMariaPassword;
        // --no-defaults has to be the first option to take effect. Without column names, a script
        // that returns no rows prints nothing, which the load below relies on.
        const auto ran =
            testpeers::run({"/usr/bin/mariadb", "--no-defaults", "--default-character-set=utf8mb4", "--batch",
                            "--skip-column-names", "--protocol=tcp", "-h", "127.0.0.1", "-P",
                            std::to_string(Peers::mariadb().port()), "-u", kMariaUser, database, "-e", sql},
                           env);
        EXPECT_EQ(ran.status, 0) << ran.output;
        return ran.output;
    }

    static std::string sqlite3(const std::filesystem::path& file, const std::string& sql) {
        // -bail stops at the first error. The tool creates the file when it is absent, which is
        // how both databases of the SQLite case come to exist. The sql argument may also be a dot
        // command such as .read.
        const auto ran = testpeers::run({"/usr/bin/sqlite3", "-bail", file.string(), sql}, kToolPath);
        EXPECT_EQ(ran.status, 0) << ran.output;
        return ran.output;
    }
};

TEST_F(ExportValues, PostgresRowsComeBackByteForByteInUtf8AndSqlAscii) {
    if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    const testpeers::PostgresServer& server = Peers::postgres();
    const auto admin = [&](const std::string& sql) {
        const auto ran = server.psql(sql);
        ASSERT_EQ(ran.status, 0) << ran.output;
    };
    // The role comes first, since it owns the databases created below and is the user of the
    // connection.
    admin(std::string("CREATE ROLE ") + kPgUser + " LOGIN PASSWORD '" + kPgPassword + "'");
    connect("pg", R"({"id":"pg","name":"PG","engine":"postgres","host":"127.0.0.1","port":)" +
                      std::to_string(server.port()) + R"(,"username":)" + quoted(kPgUser) +
                      R"(,"password":)" + quoted(kPgPassword) + "}");
    for (const std::string encoding : {"UTF8", "SQL_ASCII"}) {
        SCOPED_TRACE(encoding);
        const std::string db = "exp_" + encoding;
        for (const std::string& name : {db, db + "_copy"}) {
            // The quotes keep the capitals: unquoted, exp_UTF8 would be folded to exp_utf8, and
            // the tool would not find the database under the name it is given.
            std::string sql = "CREATE DATABASE \"";
            sql += name;
            sql += "\" OWNER ";
            sql += kPgUser;
            sql += " ENCODING '";
            sql += encoding;
            // Only template0 may be copied with an encoding other than its own, and the C locale
            // fits both encodings.
            sql += "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
            admin(sql);
        }
        const std::string create =
            "CREATE TABLE vals (id int PRIMARY KEY, t text, v varchar(300), n numeric, i8 bigint, f float8, "
            "r real, b bytea, d date, ts timestamp, a text[], j jsonb, flag boolean)";
        psql_rows(db, create);
        psql_rows(db + "_copy", create);
        // A query has no table to name, so its export inserts into one called export; LIKE gives
        // that table the columns of vals.
        psql_rows(db + "_copy", "CREATE TABLE export (LIKE vals)");

        std::vector<std::string> texts = kTexts;
        // PostgreSQL text cannot store a NUL byte, so one of the 17 texts is dropped and 16
        // remain.
        std::erase_if(texts, [](const std::string& t) { return t.find('\0') != std::string::npos; });
        // These bytes are not valid UTF-8, so only the SQL_ASCII database accepts them; it ends up
        // with 18 texts.
        if (encoding == "SQL_ASCII") texts.insert(texts.end(), {"caf\xe9", "\xff\xfe\x80 it's \\"});
        const std::vector<std::string> numbers = {"123456789012345678901234567890.000000000000000000001",
                                                  "-0.50", "'NaN'", "0", "1e-40"};
        const std::vector<std::string> floats = {"1e300", "'-0'", "'Infinity'", "0.1", "5e-324", "-2.5e-300"};
        const std::vector<std::string> bigints = {"9223372036854775807", "-9223372036854775808", "0"};
        const std::vector<std::string> binaries = {"''", "'\\x" + hex(every_byte()) + "'", "'\\x3078'"};
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // it's, for example, becomes convert_from('\x69742773', 'UTF8'), so neither its quote
            // nor a backslash in another text is read as SQL here.
            std::string text = "convert_from('\\x";
            text += hex(texts[i]);
            text += encoding == "UTF8" ? "', 'UTF8')" : "', 'SQL_ASCII')";
            std::string array = "ARRAY[";
            array += text;
            // These elements need care in an array's text form: a real NULL next to the word NULL,
            // an empty string, and a comma, brace and quote inside a value.
            array += ", NULL, 'NULL', '', 'a,b', '{\"}']";
            // Row 1 takes the first entry of each list. The search for 9223372036854775807
            // followed by 1e+300 at the end of the loop depends on that.
            psql_rows(db, insert_row({std::to_string(i + 1), text, text, numbers[i % numbers.size()],
                                      bigints[i % bigints.size()], floats[i % floats.size()],
                                      i % 2 == 0 ? "1.1" : "'-Infinity'", binaries[i % binaries.size()],
                                      "'2024-02-29'", "'1999-12-31 23:59:59.999999'", array,
                                      R"('{"k": "x\"y", "n": 1e2}')", i % 2 == 0 ? "true" : "false"}));
        }
        psql_rows(db, "INSERT INTO vals (id) VALUES (0)");

        const auto table = file(db + "-table.sql");
        const auto query = file(db + "-query.sql");
        // The extra 1 is row 0: 17 rows in the UTF-8 database and 19 in the SQL_ASCII one.
        EXPECT_EQ(export_sql("pg", db, R"("table":"vals","query":null)", table),
                  json::value(texts.size() + 1));
        EXPECT_EQ(export_sql("pg", db, R"("table":null,"query":"SELECT * FROM vals ORDER BY id")", query),
                  json::value(texts.size() + 1));
        psql_file(db + "_copy", table);
        psql_file(db + "_copy", query);

        // Casting x to text turns the whole row into one value, and the hexadecimal form shows its
        // exact bytes in the database's own encoding. It also keeps line breaks inside a text from
        // adding lines to the output.
        const std::string check = "SELECT encode(convert_to(x::text, getdatabaseencoding()), 'hex') FROM ";
        const std::string before = psql_rows(db, check + "vals x ORDER BY id");
        // Counting the rows first ensures that the comparisons below cannot pass on two empty
        // outputs.
        EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), static_cast<long>(texts.size() + 1));
        EXPECT_EQ(psql_rows(db + "_copy", check + "vals x ORDER BY id"), before);
        EXPECT_EQ(psql_rows(db + "_copy", check + "export x ORDER BY id"), before);
        // Numbers of numeric columns go bare, everything else as a string.
        const std::string sql = read_file(table);
        EXPECT_NE(sql.find("VALUES (1, "), std::string::npos) << sql.substr(0, 400);
        // PostgreSQL prints 1e300 as 1e+300, so the exported text differs from the literal in the
        // list while the value is the same.
        EXPECT_NE(sql.find(", 9223372036854775807, 1e+300, "), std::string::npos) << sql.substr(0, 400);
    }
}

TEST_F(ExportValues, MariadbRowsComeBackByteForByteWithAndWithoutBackslashEscapes) {
    if (auto reason = testpeers::mariadb_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    const testpeers::Mariadb& server = Peers::mariadb();
    // Kept so that both rounds can build on the server's own mode and the last line can put it
    // back.
    const std::string mode = global_sql_mode();
    server.admin(
        std::string(
            "CREATE DATABASE exp CHARACTER SET utf8mb4; CREATE DATABASE exp_copy CHARACTER SET utf8mb4;"
            "CREATE USER ") +
        kMariaUser + "@'%' IDENTIFIED BY '" + kMariaPassword + "'; GRANT ALL ON exp.* TO " + kMariaUser +
        "@'%'; GRANT ALL ON exp_copy.* TO " + kMariaUser + "@'%';");
    connect("m", R"({"id":"m","name":"Maria","engine":"mariadb","host":"127.0.0.1","port":)" +
                     std::to_string(server.port()) + R"(,"username":)" + quoted(kMariaUser) +
                     R"(,"password":)" + quoted(kMariaPassword) + R"(,"database":"exp"})");
    const std::string create =
        "CREATE TABLE vals (id INT PRIMARY KEY, t TEXT, v VARCHAR(300), l VARCHAR(300) CHARACTER SET latin1, "
        "n DECIMAL(65,30), i8 BIGINT, u BIGINT UNSIGNED, f DOUBLE, fl FLOAT, b BLOB, vb VARBINARY(300), "
        "bt BIT(8), d DATETIME(6), y YEAR) CHARACTER SET utf8mb4";
    mariadb("exp", create);
    // The list covers an empty value, all 256 byte values, the characters 0x as data, and a lone
    // zero byte.
    const std::vector<std::string> binaries = {"X''", "X'" + hex(every_byte()) + "'", "X'3078'", "X'00'"};
    const std::vector<std::string> numbers = {
        "12345678901234567890123456789012345.123456789012345678901234567890", "-0.5", "0"};
    const std::vector<std::string> floats = {"1e300", "-0e0", "0.1", "-2.5e-300", "4.9e-324"};
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        std::string text = "CONVERT(X'";
        text += hex(kTexts[i]);
        text += "' USING utf8mb4)";
        // Column l is latin1, which has neither the omega nor a character of four UTF-8 bytes,
        // whose first byte here is f0. The last text has both, so its row stores 'plain' in that
        // column.
        const bool latin1 =
            kTexts[i].find('\xf0') == std::string::npos && kTexts[i].find("\u03a9") == std::string::npos;
        const std::string& bytes = binaries[i % binaries.size()];
        // Even values of i take the largest BIGINT and odd ones the smallest. Row 1 thus holds the
        // largest BIGINT, the largest unsigned one and 1e300 side by side, the run searched for in
        // the exported file.
        mariadb("exp", insert_row({std::to_string(i + 1), text, text,
                                   latin1 ? std::string_view(text) : "'plain'", numbers[i % numbers.size()],
                                   i % 2 == 0 ? "9223372036854775807" : "-9223372036854775808",
                                   "18446744073709551615", floats[i % floats.size()], "1.1", bytes, bytes,
                                   "b'10100101'", "'2024-02-29 23:59:59.999999'", "2155"}));
    }
    mariadb("exp", "INSERT INTO vals (id) VALUES (0)");
    // HEX over a binary cast compares stored bytes and keeps line breaks out of the output. NULL
    // is shown as null, which cannot be mistaken for hexadecimal digits, while an empty value
    // stays empty.
    std::string check = "SELECT id";
    for (const char* column : {"t", "v", "l", "n", "i8", "u", "f", "fl", "b", "vb", "bt", "d", "y"})
        check += std::string(", IFNULL(HEX(CAST(") + column + " AS BINARY)), 'null')";
    check += " FROM vals ORDER BY id";
    // Read once, before the modes change, so both rounds are held against the same answer.
    const std::string before = mariadb("exp", check);
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), static_cast<long>(kTexts.size() + 1));

    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "NO_BACKSLASH_ESCAPES" : "backslash escapes");
        // The tool opens a new session for each call, so it loads the file under the same mode the
        // export was written in.
        set_global_sql_mode(plain ? mode + ",NO_BACKSLASH_ESCAPES" : mode);
        // The export's session starts again, in the server's mode.
        ok("db_close_session", R"({"id":"m","database":"exp","owner":"__export__"})");
        // The second round loads the same ids again, which would clash with the primary keys of
        // the first.
        mariadb("exp_copy", "DROP TABLE IF EXISTS vals");
        mariadb("exp_copy", create);
        const auto path = file(plain ? "maria-plain.sql" : "maria.sql");
        EXPECT_EQ(export_sql("m", "exp", R"("table":"vals","query":null)", path),
                  json::value(kTexts.size() + 1));
        // The table's name is qualified with its database: the copy's file names the copy.
        std::string sql = read_file(path);
        // The search text is 6 characters long and its replacement 11, so the position moves on by
        // 11 to continue after the new name. With the old name left in, the file would insert into
        // exp and hit its existing keys.
        for (std::size_t at = 0; (at = sql.find("`exp`.", at)) != std::string::npos; at += 11)
            sql.replace(at, 6, "`exp_copy`.");
        const auto copy = file(plain ? "maria-plain-copy.sql" : "maria-copy.sql");
        // The temporary stream is closed at the end of the statement, so the tool reads a complete
        // file. Binary mode writes the line breaks inside the texts unchanged.
        std::ofstream(copy, std::ios::binary) << sql;
        // source is a command of the client, which splits the file into statements itself. The
        // text with a DELIMITER line checks that this splitting leaves quoted text alone.
        const std::string loaded = mariadb("exp_copy", "source " + copy.string());
        EXPECT_EQ(loaded, "") << loaded;
        EXPECT_EQ(mariadb("exp_copy", check), before);
        // Backslashes as the session read them: escaped, or plain under NO_BACKSLASH_ESCAPES.
        EXPECT_NE(sql.find(plain ? "(7, 'back\\slash'" : "(7, 'back\\\\slash'"), std::string::npos);
        EXPECT_NE(sql.find("VALUES (1, "), std::string::npos) << sql.substr(0, 400);
        // Row 1 shows that the numbers are written without quotes, including the unsigned one that
        // does not fit a signed 64-bit integer.
        EXPECT_NE(sql.find(", 9223372036854775807, 18446744073709551615, 1e300, "), std::string::npos)
            << sql.substr(0, 600);
    }
    // The mode is global, so it would otherwise stay changed for later sessions on this server.
    set_global_sql_mode(mode);
}

TEST_F(ExportValues, SqliteRowsComeBackWithTheirBytesAndStorageClasses) {
    const auto source = file("values.db");
    std::string setup =
        "CREATE TABLE vals (id INTEGER PRIMARY KEY, t TEXT, loose, b BLOB, r REAL, n NUMERIC);";
    // The column loose has no declared type, so SQLite stores each value in the class it was
    // written in. 1, '1' and X'31' look alike but are an integer, a text and a blob; 9e999
    // overflows to infinity.
    const std::vector<std::string> loose = {"1",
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
                                            "CAST(X'ff41' AS TEXT)",
                                            "NULL"};
    // A BLOB column converts nothing, so the last entry stays a text there and must come back as
    // one.
    const std::vector<std::string> binaries = {"X''", "X'" + hex(every_byte()) + "'", "X'3078'",
                                               "'text in a blob'"};
    // Both lists have 17 entries now; the maximum and the % size below keep every entry in use if
    // one of them grows.
    const std::size_t count = std::max(kTexts.size(), loose.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Multiplying by 0.1 gives doubles such as 0.30000000000000004 for row 3, which a rounded
        // export would change. In the NUMERIC column '12' is stored as the integer 12, while 'abc'
        // stays a text.
        setup += "INSERT INTO vals VALUES (" + std::to_string(i + 1) + ", CAST(X'" +
                 hex(kTexts[i % kTexts.size()]) + "' AS TEXT), " + loose[i % loose.size()] + ", " +
                 binaries[i % binaries.size()] + ", " + std::to_string(i + 1) + " * 0.1, " +
                 (i % 2 == 0 ? "'12'" : "'abc'") + ");";
    }
    setup += "INSERT INTO vals (id) VALUES (0);";
    sqlite3(source, setup);
    // The tool has created and filled the file by now; connect would refuse a path that does not
    // exist.
    connect("f", sqlite_record("f", source.string()));

    const auto copy = file("values-copy.db");
    // The table file names vals and the query file names export, so the copy needs both tables
    // with the same column types.
    sqlite3(copy,
            "CREATE TABLE vals (id INTEGER PRIMARY KEY, t TEXT, loose, b BLOB, r REAL, n NUMERIC);"
            "CREATE TABLE export (id INTEGER PRIMARY KEY, t TEXT, loose, b BLOB, r REAL, n NUMERIC);");
    const auto table = file("sqlite-table.sql");
    const auto query = file("sqlite-query.sql");
    EXPECT_EQ(export_sql("f", "main", R"("table":"vals","query":null)", table), json::value(count + 1));
    EXPECT_EQ(export_sql("f", "main", R"("table":null,"query":"SELECT * FROM vals ORDER BY id")", query),
              json::value(count + 1));
    sqlite3(copy, ".read " + table.string());
    sqlite3(copy, ".read " + query.string());

    // hex gives 31 for the integer 1, the text '1' and the blob X'31' alike, so typeof is needed
    // to tell them apart. The ! in the format lifts SQLite's limit of 16 significant digits, so
    // doubles that differ only in the 17th do not pass as equal.
    std::string check = "SELECT id";
    for (const char* column : {"t", "loose", "b", "r", "n"})
        check +=
            std::string(", typeof(") + column + "), hex(" + column + "), printf('%!.17g', " + column + ")";
    const std::string before = sqlite3(source, check + " FROM vals ORDER BY id");
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), static_cast<long>(count + 1));
    EXPECT_EQ(sqlite3(copy, check + " FROM vals ORDER BY id"), before);
    // The rows loaded from the query's file must match the source just as those from the table's
    // file do.
    EXPECT_EQ(sqlite3(copy, check + " FROM export ORDER BY id"), before);
}

}  // namespace
}  // namespace db_registry_test
