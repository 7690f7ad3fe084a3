// The CSV record writer, the parser and the value tuples of an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "db/csv/csv.hpp"
#include "db/csv/csv_parser.hpp"
#include "db/csv/import.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

using Fields = std::vector<std::optional<std::string>>;

// A null and an empty text are both written as nothing, so the file cannot tell them apart: {"a",
// null, "", "b"} becomes a,,,b. Spaces force quotes at either end of a field but not inside it. A
// comma needs quotes only while it is the delimiter. A single quote mark becomes four: the opening
// one, the doubled one and the closing one.
TEST(CsvLine, QuotesOnlyWhereNeeded) {
    struct Case {
        Fields fields;
        std::string delimiter;
        std::string line;
    };
    const Case cases[] = {
        {{std::nullopt}, ",", "\r\n"},
        {{"a", std::nullopt, "", "b"}, ",", "a,,,b\r\n"},
        {{"trailing ", " leading", "in side"}, ",", "\"trailing \",\" leading\",in side\r\n"},
        {{"a,b", "c;d"}, ";", "a,b;\"c;d\"\r\n"},
        {{"a,b"}, ",", "\"a,b\"\r\n"},
        {{"\""}, ",", "\"\"\"\"\r\n"},
        {{"say \"hi\""}, ",", "\"say \"\"hi\"\"\"\r\n"},
        {{"two\nlines", "cr\r"}, ",", "\"two\nlines\",\"cr\r\"\r\n"},
        {{"x", "y\xC2\xA7z", "w"}, "\xC2\xA7", "x\xC2\xA7\"y\xC2\xA7z\"\xC2\xA7w\r\n"},
        {{"1", "2"}, "\t", "1\t2\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_line(c.fields, c.delimiter), c.line) << c.line;
}

// CR, LF and CR LF each end a record, and the last record needs no line end. Blank lines give no
// record, nor does a line holding just "", whereas a lone comma gives two empty fields. A quote
// opens a quoted field only as the field's first character; text after the closing quote is
// appended as it stands, so "ab"c"d" reads as abc"d". A leading byte order mark is dropped.
TEST(CsvParse, SplitsRecordsByTheRules) {
    using Records = std::vector<CsvRecord>;
    struct Case {
        std::string text;
        std::string delimiter;
        Records records;
    };
    const Case cases[] = {
        {"a,b\r\nc,d\n", ",", {{"a", "b"}, {"c", "d"}}},
        {"a,b\rc,d", ",", {{"a", "b"}, {"c", "d"}}},
        {"a\n\n\nb\n", ",", {{"a"}, {"b"}}},
        {",\n", ",", {{"", ""}}},
        {"a,", ",", {{"a", ""}}},
        {"\"a\"\"b\"", ",", {{"a\"b"}}},
        {"\"\"\nx\n", ",", {{"x"}}},
        {"\"\",x", ",", {{"", "x"}}},
        {"ab\"c\",d", ",", {{"ab\"c\"", "d"}}},
        {" \"a\",b", ",", {{" \"a\"", "b"}}},
        {"\"ab\"cd,e", ",", {{"abcd", "e"}}},
        {"\"ab\"c\"d\",e", ",", {{"abc\"d\"", "e"}}},
        {"\"l\nd,c\r\",z", ",", {{"l\nd,c\r", "z"}}},
        {"\xEF\xBB\xBF", ",", {}},
        {"\xEF\xBB\xBFh,i", ",", {{"h", "i"}}},
        {"a,b;c", ";", {{"a,b", "c"}}},
        {"a\xC2\xA7"
         "b\n",
         "\xC2\xA7",
         {{"a", "b"}}},
        {"", ",", {}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_csv(c.text, c.delimiter);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.records) << c.text;
    }
}

TEST(CsvParse, AnUnclosedQuoteNamesTheLineBeforeWhichItStarts) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"\"a\nb\nc", "A quoted field that starts before line 3 never ends"},
        {"\"a\nb\nc\n", "A quoted field that starts before line 4 never ends"},
        {"x\r\ny\r\"z\r", "A quoted field that starts before line 3 never ends"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_csv(c.text, ",");
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.message(), c.message);
    }
}

// However the input is cut into pieces, the records are those of the whole text: quote pairs, CR LF,
// a delimiter of several bytes and the byte order mark may all be cut.
TEST(CsvParse, PiecesOfAnySizeGiveTheRecordsOfTheWhole) {
    struct Case {
        std::string text;
        std::string delimiter;
    };
    // The last text has a CR directly before a CR LF. The first CR ends a record holding one quote
    // mark, the CR LF is then a blank line, and the line with "" gives nothing, so one record
    // remains. Cut after a CR, the parser has to remember it to know whether a following LF
    // belongs to it.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a,\"b\"\"c\",d\r\ne,,f\n\n\"x\ny\"\r\nlast",
         ","},
        {"a\xE2\x80\xA2"
         "b\xE2\x80\xA2"
         "\"c\xE2\x80\xA2"
         "d\"\r\n\xE2\x80\xA2\n",
         "\xE2\x80\xA2"},
        {"\"\"\"\"\r\r\n\"\"\n", ";"},
    };
    for (const Case& c : cases) {
        auto whole = parse_csv(c.text, c.delimiter);
        ASSERT_TRUE(whole.ok()) << whole.message();
        // Size 1 separates every pair of bytes, and the largest size feeds the whole text at once.
        for (std::size_t size = 1; size <= c.text.size(); ++size) {
            CsvParser parser(c.delimiter, std::numeric_limits<std::size_t>::max());
            for (std::size_t at = 0; at < c.text.size(); at += size) {
                // The flag must be true for the final piece and no other, because the parser then
                // closes the open record. For 10 bytes in pieces of 4 the offsets are 0, 4 and 8,
                // and 8 + 4 reaches the end; substr shortens that last piece to 2 bytes.
                const bool last = at + size >= c.text.size();
                ASSERT_TRUE(parser.feed(std::string_view(c.text).substr(at, size), last).ok()) << size;
            }
            EXPECT_EQ(parser.take(), *whole) << "pieces of " << size << " bytes: " << c.text;
        }
    }
}

// A field is refused once it passes its bound, as the parser meets it: the parser stops there and
// the rest of the input is never asked for.
TEST(CsvParse, AFieldOrRecordPastItsBoundIsRefusedWhereItIsMet) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The loop writes one "x," for each allowed field and the final x adds one more, so the record
    // has 16385 fields against a bound of 16384.
    const std::string wide_record = [] {
        std::string line;
        for (std::size_t i = 0; i < kMaxCsvRecordFields; ++i) line += "x,";
        return line + "x\n";
    }();
    // The bound counts the field's content, not its source bytes: in the third case 22 quote marks
    // after the opening one are 11 doubled pairs, thus 11 bytes against a bound of 10. A quoted
    // field is reported by the line where it starts, which is where a missing closing quote would
    // be looked for.
    const Case cases[] = {
        {"a,b\n\"" + std::string(12, 'q'),
         "A quoted field that starts on line 2 is longer than 10 bytes, the most one field may hold: is "
         "its closing quote missing?"},
        {"a\nb\nok," + std::string(11, 'u') + "\n",
         "A field on line 3 is longer than 10 bytes, the most one field may hold"},
        {"\"" + std::string(22, '"'),
         "A quoted field that starts on line 1 is longer than 10 bytes, the most one field may hold: is "
         "its closing quote missing?"},
        {"a\n" + wide_record + "\n", "The record on line 2 holds more than 16384 fields"},
    };
    for (const Case& c : cases) {
        CsvParser parser(",", std::numeric_limits<std::size_t>::max(), 10);
        // The parser is told that more input follows, so the refusal has to come from the bound
        // and not from reaching the end of the text.
        const Status fed = parser.feed(c.text, false);
        ASSERT_FALSE(fed.ok()) << c.text.substr(0, 40);
        EXPECT_EQ(fed.message(), c.message);
    }
    // Ten bytes are still a field.
    CsvParser parser(",", std::numeric_limits<std::size_t>::max(), 10);
    // The bound is inclusive for quoted and unquoted fields alike, and the enclosing quotes do not
    // count towards it.
    ASSERT_TRUE(parser.feed("\"" + std::string(10, 'q') + "\"\n" + std::string(10, 'u'), true).ok());
    EXPECT_EQ(parser.take(), (std::vector<CsvRecord>{{std::string(10, 'q')}, {std::string(10, 'u')}}));
}

TEST(ImportRows, TuplesHoldTheMappedPositionsInOrder) {
    const std::vector<CsvRecord> records = {{"a", "b", "c"}, {"x"}, {"", " ", "it's \\"}};
    // Values follow the order of the mapping, not of the file: position 2 comes first, so {"a",
    // "b", "c"} gives ('c', 'a'). The record {"x"} has no position 2 and gets NULL or an empty
    // literal there instead of being refused.
    const std::vector<MappedColumn> columns = {{2, "c"}, {0, "a"}};
    EXPECT_EQ(import_row_tuples(records, columns, true, Engine::postgres),
              (std::vector<std::string>{"('c', 'a')", "(NULL, 'x')", "('it''s \\', NULL)"}));
    EXPECT_EQ(import_row_tuples(records, columns, false, Engine::mssql),
              (std::vector<std::string>{"(N'c', N'a')", "(N'', N'x')", "(N'it''s \\', N'')"}));
    EXPECT_EQ(import_row_tuples(records, {{1, "b"}}, false, Engine::mysql),
              (std::vector<std::string>{"('b')", "('')", "(' ')"}));
    // The third record's text ends in a backslash. MariaDB by default reads a backslash as an
    // escape, so a single one would swallow the closing quote; it is doubled unless
    // Backslashes::plain is passed. PostgreSQL and SQL Server get it unchanged.
    EXPECT_EQ(import_row_tuples(records, columns, false, Engine::mariadb),
              (std::vector<std::string>{"('c', 'a')", "('', 'x')", "('it''s \\\\', '')"}));
    EXPECT_EQ(import_row_tuples(records, columns, false, Engine::mariadb, Backslashes::plain),
              (std::vector<std::string>{"('c', 'a')", "('', 'x')", "('it''s \\', '')"}));
}

// One record's literals by mapping position: a cell past the record's end is the engine's empty
// literal, or NULL with emptyAsNull; only the empty text counts as empty.
TEST(ImportRows, TheLiteralsOfOneRecordByPosition) {
    const std::vector<CsvRecord> record = {{"a", "", "O'Hara"}};
    // Position 5 lies past the three cells of the record, while position 1 is a cell that is there
    // but empty; both must come out the same.
    const std::vector<MappedColumn> columns = {{2, "x"}, {0, "y"}, {1, "z"}, {5, "w"}};
    EXPECT_EQ(import_row_tuples(record, columns, false, Engine::postgres),
              (std::vector<std::string>{"('O''Hara', 'a', '', '')"}));
    EXPECT_EQ(import_row_tuples(record, columns, true, Engine::postgres),
              (std::vector<std::string>{"('O''Hara', 'a', NULL, NULL)"}));
    EXPECT_EQ(import_row_tuples(record, {{1, "z"}, {5, "w"}}, false, Engine::mssql),
              (std::vector<std::string>{"(N'', N'')"}));
    EXPECT_EQ(import_row_tuples(std::vector<CsvRecord>{CsvRecord{"x"}}, {{0, "x"}}, false, Engine::mssql),
              (std::vector<std::string>{"(N'x')"}));
    // The two escapes work together: in a\b'c the backslash is doubled and so is the quote.
    EXPECT_EQ(
        import_row_tuples(std::vector<CsvRecord>{CsvRecord{"a\\b'c"}}, {{0, "x"}}, false, Engine::mysql),
        (std::vector<std::string>{"('a\\\\b''c')"}));
    EXPECT_EQ(import_row_tuples(std::vector<CsvRecord>{CsvRecord{" "}}, {{0, "x"}}, true, Engine::postgres),
              (std::vector<std::string>{"(' ')"}));
}

// The index in the mapping is the column in the file, counted from 0, and the text is the table's
// column. Null entries are skipped without shifting the rest, so "email" keeps position 3.
TEST(ImportRows, TheMappingNamesColumnsByPosition) {
    const std::vector<std::optional<std::string>> mapping = {std::nullopt, "name", std::nullopt, "email"};
    const auto columns = mapped_columns(mapping);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].position, 1u);
    EXPECT_EQ(columns[0].column, "name");
    EXPECT_EQ(columns[1].position, 3u);
    EXPECT_EQ(columns[1].column, "email");
}

// Gives each test its own directory, named after the seed and the test, and deletes it with
// everything in it afterwards. GoogleTest calls TearDown even when an ASSERT has ended the test
// body early, so failed tests are cleaned up too.
class CsvFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quorv-csv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader. Binary mode keeps CR and LF as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path dir;
};

TEST_F(CsvFiles, AnImportPlanDropsTheHeaderAndRefusesBadInput) {
    ImportSpec spec{write("people.csv", "name,email\nann,a@x\nbob,\n"), ",", true, {"name", "email"}, true};
    auto plan = plan_csv_import(Engine::postgres, "public", "people", spec);
    ASSERT_TRUE(plan.ok()) << plan.message();
    // The empty cell after "bob," is still an empty text in the plan, although the spec asks for
    // empty as NULL; that choice shows up when the tuples are written.
    EXPECT_EQ(plan->rows, (std::vector<CsvRecord>{{"ann", "a@x"}, {"bob", ""}}));
    EXPECT_EQ(plan->target.table, "\"public\".\"people\"");
    EXPECT_EQ(plan->target.columns.size(), 2u);

    // The mapping stays without a column for the rest of this test, yet the calls below report
    // faults of the file. Reading and parsing therefore have to come before the mapping check;
    // swapping them would change these messages.
    spec.mapping = {std::nullopt, std::nullopt};
    EXPECT_EQ(plan_csv_import(Engine::postgres, std::nullopt, "people", spec).message(),
              "Map at least one column");

    spec.path = write("open.csv", "a,\"b\nc\n");
    EXPECT_EQ(plan_csv_import(Engine::postgres, std::nullopt, "people", spec).message(),
              "A quoted field that starts before line 3 never ends");

    // The byte E9 is é in Latin-1, but in UTF-8 it opens a sequence of several bytes, which the
    // line feed after it breaks off.
    spec.path = write("latin1.csv", "caf\xE9\n");
    EXPECT_EQ(plan_csv_import(Engine::postgres, std::nullopt, "people", spec).message(),
              "Could not read " + spec.path + ": stream did not contain valid UTF-8");

    spec.path = (dir / "missing.csv").string();
    EXPECT_EQ(plan_csv_import(Engine::postgres, std::nullopt, "people", spec).message(),
              "Could not read " + spec.path + ": No such file or directory");
}

TEST_F(CsvFiles, TheFirstRecordsOfAFileAreReadNoFurtherThanNeeded) {
    using Records = std::vector<CsvRecord>;
    // Records that go past the first 64 KiB read, with a two-byte character and a CR LF pair
    // across that boundary.
    std::string wide = std::string(65535, 'x') + "\xC3\xA9,b\r\nc,d\n";
    // Here the CR ends the first block and the LF opens the second; the pair must still count as
    // one line end.
    std::string cr_lf = std::string(65535, 'y') + "\r\nz\n";
    std::string many;
    for (int i = 1; i <= 30; ++i) many += std::to_string(i) + ",v\n";
    struct Case {
        std::string bytes;
        std::size_t limit;
        Records records;
    };
    // The empty expectation of the first case is a placeholder, as the loop checks that case by
    // its size and last record. In the cases with 70000 p the fault lies beyond the first 65536
    // bytes, so the two records asked for are complete before it is read.
    const Case cases[] = {
        {many, 20, {}},
        {"a,b\n1,2\n", 20, {{"a", "b"}, {"1", "2"}}},
        {wide, 20, {{std::string(65535, 'x') + "\xC3\xA9", "b"}, {"c", "d"}}},
        {wide, 1, {{std::string(65535, 'x') + "\xC3\xA9", "b"}}},
        {cr_lf, 20, {{std::string(65535, 'y')}, {"z"}}},
        // A fault after the records asked for is not looked at.
        {"a\nb\n" + std::string(70000, 'p') + "\n\"never closed\n", 2, {{"a"}, {"b"}}},
        {"a\nb\n" + std::string(70000, 'p') + "\n\xE9\n", 2, {{"a"}, {"b"}}},
        {"a\nb\n\"never closed\n", 2, {{"a"}, {"b"}}},
        {"a\nb\nc\n", 2, {{"a"}, {"b"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = write("case" + std::to_string(++n) + ".csv", c.bytes);
        auto records = read_csv_records(path, ",", c.limit);
        ASSERT_TRUE(records.ok()) << n << ": " << records.message();
        // Of the 30 records 20 must come back, and the last being "20" shows that they are the
        // first ones, in order.
        if (n == 1) {
            ASSERT_EQ(records->size(), 20u);
            EXPECT_EQ(records->back(), (CsvRecord{"20", "v"}));
        } else {
            EXPECT_EQ(*records, c.records) << n;
        }
    }
    // Faults within them, and bytes read that are not UTF-8, are the whole file's refusals.
    const std::string open = write("open.csv", "a\n\"never closed\n");
    EXPECT_EQ(read_csv_records(open, ",", 2).message(),
              "A quoted field that starts before line 3 never ends");
    // The bad byte comes after both wanted records but in the same short block, and the encoding
    // is checked for all bytes read, so the file is refused.
    const std::string latin1 = write("latin1.csv", "a\nb\ncaf\xE9\n");
    EXPECT_EQ(read_csv_records(latin1, ",", 2).message(),
              "Could not read " + latin1 + ": stream did not contain valid UTF-8");
    const std::string missing = (dir / "missing.csv").string();
    EXPECT_EQ(read_csv_records(missing, ",", 20).message(),
              "Could not read " + missing + ": No such file or directory");
    // The path exists but cannot be read as a file; the system's own reason is passed on.
    EXPECT_EQ(read_csv_records(dir.string(), ",", 20).message(),
              "Could not read " + dir.string() + ": Is a directory");
}

// The peak resident memory of this process (VmHWM) since the last reset, in bytes.
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in kB after the six characters of the label. The conversion
        // skips the leading blanks and stops at the unit, and the factor 1024 turns it into bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    // Without such a line the answer is 0, not an error.
    return 0;
}

// A file of 200 MB whose second line opens a quoted field that never closes: the import and the
// preview are refused when the field passes 16 MiB, and the process never holds more than a small
// part of the file.
TEST_F(CsvFiles, AnEndlessFieldOfALargeFileIsRefusedWithoutReadingTheFileIntoMemory) {
    constexpr std::size_t kFileBytes = 200U * 1000 * 1000;
    const auto path = dir / "endless.csv";
    {
        // The inner block closes the stream, so the whole file is on hand before the readers open
        // it. The loop stops after 191 blocks of 1 MiB, 200278016 bytes, the first total that
        // reaches kFileBytes.
        std::ofstream out(path, std::ios::binary);
        out << "name,notes\nann,\"";
        const std::string block(1 << 20, 'n');
        for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
        ASSERT_TRUE(out.good());
    }
    const std::string refusal =
        "A quoted field that starts on line 2 is longer than 16777216 bytes, the most one field may hold: is "
        "its closing quote missing?";
    // Writing 5 to this Linux file sets the peak back to the current resident size. Without it, an
    // earlier and higher peak of the same process could hide what the two readers use.
    ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5") << "the peak memory cannot be reset";
    const std::size_t before = peak_resident_bytes();
    ImportSpec spec{path.string(), ",", true, {"name", "notes"}, true};
    // Both readers run before the peak is read again, so the limit below applies to the higher of
    // the two.
    EXPECT_EQ(plan_csv_import(Engine::postgres, std::nullopt, "people", spec).message(), refusal);
    EXPECT_EQ(read_csv_records(path.string(), ",", 20).message(), refusal);
    // The peak cannot fall between resets, so the unsigned subtraction does not wrap.
    const std::size_t grown = peak_resident_bytes() - before;
    // The limit of 64 MiB leaves room for a 16 MiB field and for its buffer growing by copying,
    // yet is about a third of the file, so loading the whole file would exceed it.
    EXPECT_LT(grown, 64U * 1024 * 1024)
        << "the reader held " << grown << " bytes of a " << kFileBytes << "-byte file";
}

TEST(ImportSpecRecord, EveryFieldIsRequired) {
    auto spec = records::from_json<ImportSpec>(
        R"({"path":"/tmp/a.csv","delimiter":"\t","header":true,"mapping":[null,"b"],"emptyAsNull":false})");
    ASSERT_TRUE(spec.ok()) << spec.message();
    EXPECT_EQ(spec->delimiter, "\t");
    EXPECT_EQ(spec->mapping, (std::vector<std::optional<std::string>>{std::nullopt, "b"}));
    // The document lacks just emptyAsNull, and no default is assumed for it. An empty mapping is
    // no fault at this stage; the import plan is where a column is demanded.
    auto missing =
        records::from_json<ImportSpec>(R"({"path":"/tmp/a.csv","delimiter":",","header":true,"mapping":[]})");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("missing field `emptyAsNull`"), std::string::npos) << missing.message();
    EXPECT_TRUE(is_one_character("\t"));
    // Characters are counted, not bytes: the euro sign takes three bytes and is still one
    // delimiter.
    EXPECT_TRUE(is_one_character("\xE2\x82\xAC"));
    EXPECT_FALSE(is_one_character(""));
    EXPECT_FALSE(is_one_character(";;"));
}

}  // namespace
}  // namespace quorv::db
