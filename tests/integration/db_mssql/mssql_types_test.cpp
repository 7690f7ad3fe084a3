// Every TDS type's text form, as the driver reads it from a scripted reply.
#include "mssql_fixture.hpp"

namespace quorv::db::mssql::test {
namespace {

using testpeers::TdsReply;
using testpeers::tds::hex;

// The five collation bytes that follow the maximum length in a character column's type
// description.
constexpr const char* kLatin1 = "0904d00034";  // Latin1_General_CI_AS: code page 1252

// One column type, one encoded value, and what the driver must make of them. Multi-byte lengths in
// the hex are little-endian, so 3200 is 50.
struct TypeCase {
    std::string type_info;  // hex
    std::string value;      // hex, with the value's length prefix
    std::string type_name;
    // Unset means NULL, which is different from an empty string: the bigvarchar cases have both,
    // with length 0000 for empty and ffff for NULL.
    std::optional<std::string> text;
};

// The head holds the type byte and the maximum length, and the collation must come straight after
// them. For text, ntext and similar types the caller then appends the table name part.
std::string latin1(std::string head) {
    return head + kLatin1;
}

const std::vector<TypeCase>& type_cases() {
    // Some values traced: money 0000000008e20100 has its high half first, then 0x1e208 = 123400
    // ten-thousandths, so 12.3400. The datetime ebb00000 f28f3200 is 45291 days after 1900-01-01
    // and 3313650 ticks of 1/300 s, so 03:04:05.500. A numericn starts with its sign, 00 for
    // negative, and 0x32 at scale 2 gives -0.50. A datetimeoffsetn stores UTC: 01:04:05 with an
    // offset of 0x78 = 120 minutes is shown as 03:04:05+02:00.
    static const std::vector<TypeCase> cases{
        {"30", "ff", "int1", "255"},
        {"34", "feff", "int2", "-2"},
        {"38", "39300000", "int4", "12345"},
        {"7f", "ffffffffffffffff", "int8", "-1"},
        {"32", "01", "bit", "1"},
        {"3b", "0000c03f", "float4", "1.5"},
        {"3b", "cdcc8c3f", "float4", "1.1"},
        {"3e", "0000000000000840", "float8", "3"},
        {"3e", "9a9999999999b93f", "float8", "0.1"},
        {"3c", "0000000008e20100", "money", "12.3400"},
        {"7a", "f0d8ffff", "money4", "-1.0000"},
        {"3d", "ebb00000f28f3200", "datetime", "2024-01-02 03:04:05.500"},
        {"3a", "ebb0b800", "datetime4", "2024-01-02 03:04:00"},
        {"24 10", "10 67452301ab89efcd0123456789abcdef", "guid", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"24 10", "00", "guid", std::nullopt},
        {"26 04", "04 39300000", "intn", "12345"},
        {"26 01", "01 07", "intn", "7"},
        {"26 08", "00", "intn", std::nullopt},
        {"26 04", "03 010203", "intn", std::nullopt},  // a length the type does not have
        {"68 01", "01 00", "bitn", "0"},
        {"6a 05 05 00", "05 01 39300000", "decimaln", "12345.0"},
        {"6c 05 05 02", "05 00 32000000", "numericn", "-0.50"},
        {"6a 11 26 04", "11 01 ffffffffffffffffffffffffffffffff", "decimaln",
         "34028236692093846346337460743176821.1455"},
        {"6d 08", "08 0000000000000840", "floatn", "3"},
        {"6d 04", "04 0000c03f", "floatn", "1.5"},
        {"6e 08", "08 0000000008e20100", "moneyn", "12.3400"},
        {"6f 08", "08 ebb00000f28f3200", "datetimen", "2024-01-02 03:04:05.500"},
        {"28", "03 46460b", "daten", "2024-01-02"},
        {"29 07", "05 c08ba1b719", "timen", "03:04:05.500"},
        {"29 07", "05 814055b719", "timen", "03:04:05.000000100"},
        {"29 06", "05 bb53559202", "timen", "03:04:05.000123"},
        {"2a 03", "07 7c8aa80046460b", "datetime2", "2024-01-02 03:04:05.500"},
        {"2b 07", "0a 8070ccf30846460b7800", "datetimeoffsetn", "2024-01-02T03:04:05+02:00"},
        {"2b 07", "0a 80948f8bc545460ba6ff", "datetimeoffsetn", "2024-01-01T22:04:05-01:30"},
        {"a5 0a00", "0200 00ff", "bigvarbin", "0x00ff"},
        {"a5 0a00", "0000", "bigvarbin", "0x"},
        {"ad 0200", "0200 01ab", "bigbinary", "0x01ab"},
        {latin1("a7 3200"), "0400 636166e9", "bigvarchar", "caf\xc3\xa9"},
        {latin1("a7 3200"), "0000", "bigvarchar", ""},
        {latin1("a7 3200"), "ffff", "bigvarchar", std::nullopt},
        {"a7 3200 1904d00000", "0300 cff0e8", "bigvarchar", "\xd0\x9f\xd1\x80\xd0\xb8"},  // Cyrillic, CP1251
        {"a7 3200 1104d00000", "0400 93fa967b", "bigvarchar", "\xe6\x97\xa5\xe6\x9c\xac"},  // Japanese, CP932
        {"a7 3200 09040004 00", "0200 c3a9", "bigvarchar", "\xc3\xa9"},  // a UTF-8 collation
        {latin1("a7 3200"), "0100 81", "bigvarchar", "\xef\xbf\xbd"},    // unmapped in CP1252
        {latin1("af 0300"), "0300 616263", "bigchar", "abc"},
        {latin1("e7 6400"), "0a00 6800e9006c006c006f00", "nvarchar", "h\xc3\xa9llo"},
        {latin1("e7 ffff"), "0a00000000000000 04000000 6800e900 06000000 6c006c006f00 00000000", "nvarchar",
         "h\xc3\xa9llo"},
        {latin1("e7 ffff"), "ffffffffffffffff", "nvarchar", std::nullopt},
        {latin1("a7 ffff"), "feffffffffffffff 03000000 616263 00000000", "bigvarchar", "abc"},
        {latin1("ef 0600"), "0600 610062006300", "nchar", "abc"},
        {"f1 00", "0800000000000000 08000000 3c0061002f003e00 00000000", "xml", "<a/>"},
        {"f0 0800 00 00 00 0000", "0200000000000000 02000000 0102 00000000", "udt", "0x0102"},
        {latin1("23 ffffff7f") + "01 0100 7400",
         "10 00112233445566778899aabbccddeeff 0000000000000000 03000000 616263", "text", "abc"},
        {latin1("23 ffffff7f") + "01 0100 7400", "00", "text", std::nullopt},
        {"22 ffffff7f 01 0100 7400", "10 00112233445566778899aabbccddeeff 0000000000000000 02000000 00ff",
         "image", "0x00ff"},
        {latin1("63 ffffff7f") + "01 0100 7400",
         "10 00112233445566778899aabbccddeeff 0000000000000000 04000000 61006200", "ntext", "ab"},
        {"62 1f1f0000", "06000000 38 00 39300000", "ssvariant", "12345"},
        {"62 1f1f0000", std::string("0d000000 e7 07 ") + kLatin1 + "0a00 61006200", "ssvariant", "ab"},
        {"62 1f1f0000", "00000000", "ssvariant", std::nullopt},
        {"1f", "", "null", std::nullopt},
    };
    // Both loops of the test below index this one list, so a case's position is also the name of
    // its scripted batch.
    return cases;
}

class MssqlTypes : public MssqlTest {};

// All cases run over a single connection, so a value read one byte too short or too long can also
// show up as a failure in the cases after it.
TEST_F(MssqlTypes, EveryTypeHasItsNameAndText) {
    auto server = testpeers::TdsScriptServer::start();
    const auto& cases = type_cases();
    // Each case becomes a reply of one column and one row, found by the batch text "case N". A new
    // case needs only a new entry in the list.
    for (std::size_t i = 0; i < cases.size(); ++i)
        server->on("case " + std::to_string(i),
                   TdsReply().columns({{"c", hex(cases[i].type_info)}}).row({hex(cases[i].value)}).done(1));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Several cases share a type name, so the index is what tells them apart in a failure
        // message.
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].type_name);
        auto results = run(*conn, "case " + std::to_string(i));
        // The ASSERT checks guard the front() and index accesses that follow, and a failure there
        // ends the whole test. The EXPECT checks let the remaining cases run.
        ASSERT_TRUE(results.ok()) << results.message();
        ASSERT_EQ(results->size(), 1U);
        const QueryResult& r = results->front();
        ASSERT_EQ(r.columns.size(), 1U);
        EXPECT_EQ(r.columns[0].name, "c");
        EXPECT_EQ(r.columns[0].typeName, cases[i].type_name);
        ASSERT_EQ(r.rows.size(), 1U);
        // This compares optionals, so a NULL read as an empty string fails here, and so does the
        // reverse.
        EXPECT_EQ(r.rows[0][0], cases[i].text);
        // A batch that returned a result set carries no affected row count, even though its DONE
        // token says 1.
        EXPECT_FALSE(r.rowsAffected.has_value());
    }
}

// Covers the two ways a row can mark NULL: a bitmap in front of the row, or a special length in
// the value itself.
TEST_F(MssqlTypes, NullBitmapRowsAndNullsOfEveryFraming) {
    auto server = testpeers::TdsScriptServer::start();
    const auto nv = testpeers::tds::nvarchar_type(10);
    // In the bitmap row, true means NULL and the column sends no bytes, so three columns come with
    // a single value, the empty string for b. In the plain row, a is NULL by a length byte of 0
    // and b by a two-byte length of ffff. Column c is a fixed int4 with no length at all, so only
    // the bitmap can make it NULL.
    server->on("SELECT nulls",
               TdsReply()
                   .columns({{"a", testpeers::tds::intn_type(4)}, {"b", nv}, {"c", hex("38")}})
                   .nbcrow({true, false, true}, {testpeers::tds::nvarchar("")})
                   .row({testpeers::tds::null_bytelen(), testpeers::tds::null_ushort(), hex("01000000")})
                   .done(2));
    auto conn = connect_ok(*server);
    ASSERT_TRUE(conn);
    auto results = run(*conn, "SELECT nulls");
    ASSERT_TRUE(results.ok()) << results.message();
    // Column b is the one to watch: empty in the first row and NULL in the second. Column c goes
    // from NULL to 1, which shows that the bitmap of one row does not carry over to the next.
    const std::vector<Row> expected{{std::nullopt, std::string(), std::nullopt},
                                    {std::nullopt, std::nullopt, std::string("1")}};
    EXPECT_EQ(results->front().rows, expected);
}

}  // namespace
}  // namespace quorv::db::mssql::test
