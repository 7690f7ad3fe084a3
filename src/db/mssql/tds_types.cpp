/*
 * Turns the type description at the reader's position into a TypeInfo. The type code is looked up
 * in a constant table that gives its name, framing and fixed size, and the framing then decides
 * which further bytes are read. Those bytes have no overall length, so each branch must consume
 * exactly what its type carries, or whatever follows is misread. The framing stored in the result
 * is what read_value later uses to find where a value ends.
 */
#include "db/mssql/tds_types.hpp"

namespace quorv::db::mssql {

namespace {

struct Known {
    std::uint8_t code;
    std::string_view name;
    Framing framing;
    // The value's size in bytes for Framing::fixed. It is 0 in the rows of other framings, whose
    // lengths come from the wire.
    std::uint8_t fixed;
};

// The size must equal the number of rows. A larger one would compile and leave zeroed rows at the
// end, which find() would then match for code 0.
constexpr std::array<Known, 36> kKnown{{
    {type::null, "null", Framing::fixed, 0},
    {type::bit, "bit", Framing::fixed, 1},
    {type::int1, "int1", Framing::fixed, 1},
    {type::int2, "int2", Framing::fixed, 2},
    {type::int4, "int4", Framing::fixed, 4},
    {type::int8, "int8", Framing::fixed, 8},
    {type::datetime4, "datetime4", Framing::fixed, 4},
    {type::float4, "float4", Framing::fixed, 4},
    {type::float8, "float8", Framing::fixed, 8},
    {type::money, "money", Framing::fixed, 8},
    {type::datetime, "datetime", Framing::fixed, 8},
    {type::money4, "money4", Framing::fixed, 4},
    {type::guid, "guid", Framing::bytelen, 0},
    {type::intn, "intn", Framing::bytelen, 0},
    {type::bitn, "bitn", Framing::bytelen, 0},
    {type::decimaln, "decimaln", Framing::bytelen, 0},
    {type::numericn, "numericn", Framing::bytelen, 0},
    {type::floatn, "floatn", Framing::bytelen, 0},
    {type::moneyn, "moneyn", Framing::bytelen, 0},
    {type::datetimen, "datetimen", Framing::bytelen, 0},
    {type::daten, "daten", Framing::bytelen, 0},
    {type::timen, "timen", Framing::bytelen, 0},
    {type::datetime2, "datetime2", Framing::bytelen, 0},
    {type::datetimeoffsetn, "datetimeoffsetn", Framing::bytelen, 0},
    {type::bigvarbin, "bigvarbin", Framing::ushort, 0},
    {type::bigvarchar, "bigvarchar", Framing::ushort, 0},
    {type::bigbinary, "bigbinary", Framing::ushort, 0},
    {type::bigchar, "bigchar", Framing::ushort, 0},
    {type::nvarchar, "nvarchar", Framing::ushort, 0},
    {type::nchar, "nchar", Framing::ushort, 0},
    {type::xml, "xml", Framing::plp, 0},
    {type::udt, "udt", Framing::plp, 0},
    {type::text, "text", Framing::textptr, 0},
    {type::image, "image", Framing::textptr, 0},
    {type::ntext, "ntext", Framing::textptr, 0},
    {type::ssvariant, "ssvariant", Framing::variant, 0},
}};

// The result points into the constant table, so it stays valid for the whole run; null means the
// code has no row.
const Known* find(std::uint8_t code) {
    for (const Known& k : kKnown)
        if (k.code == code) return &k;
    return nullptr;
}

// Binary types share the framings of these character types but send no collation, so framing alone
// cannot decide whether to read one.
bool has_collation(std::uint8_t code) {
    return code == type::bigvarchar || code == type::bigchar || code == type::nvarchar ||
           code == type::nchar || code == type::text || code == type::ntext;
}

// Takes five bytes: the four-byte info, then the sort id.
Collation read_collation(ByteReader& r) {
    Collation c;
    c.info = r.u32le();
    c.sort_id = r.u8();
    return c;
}

}  // namespace

std::string_view type_name(std::uint8_t code) {
    const Known* k = find(code);
    return k != nullptr ? k->name : std::string_view{};
}

std::optional<TypeInfo> read_type_info(ByteReader& r, bool in_column_metadata) {
    TypeInfo info;
    info.code = r.u8();
    const Known* k = find(info.code);
    // A short read can also end here, so callers check short_read() before they call the type
    // unknown.
    if (k == nullptr) return std::nullopt;
    info.framing = k->framing;
    info.length = k->fixed;
    switch (k->framing) {
        case Framing::fixed:
            break;
        case Framing::bytelen:
            if (info.code == type::daten) {
                // A date sends nothing after its code, so its size is set here and no byte is
                // read.
                info.length = 3;
            } else if (info.code == type::timen || info.code == type::datetime2 ||
                       info.code == type::datetimeoffsetn) {
                // These three send a scale in place of a length. The length stays 0, and the size
                // of a value follows from the scale.
                info.scale = r.u8();
            } else {
                // For decimals the order on the wire is length, precision, scale.
                info.length = r.u8();
                if (info.code == type::decimaln || info.code == type::numericn) {
                    info.precision = r.u8();
                    info.scale = r.u8();
                }
            }
            break;
        case Framing::ushort:
            info.length = r.u16le();
            // A declared length of 0xFFFF marks a (max) type, whose values come in chunks. The
            // framing from the table must be replaced here, or read_value would take the start of
            // the chunked total for a two-byte length.
            if (info.length == 0xFFFF) info.framing = Framing::plp;
            // The collation follows the length for (max) types too, so this test looks at the type
            // code and not at the changed framing.
            if (has_collation(info.code)) info.collation = read_collation(r);
            break;
        case Framing::plp:
            if (info.code == type::xml) {
                if (r.u8() != 0) {  // a schema collection: its database, owner and name
                    (void)r.b_varchar();
                    (void)r.b_varchar();
                    (void)r.us_varchar();
                }
            } else {  // udt
                info.length = r.u16le();
                // The names are sent in a column description but not with a return value; reading
                // them there would eat into the value.
                if (in_column_metadata) {
                    (void)r.b_varchar();   // database
                    (void)r.b_varchar();   // schema
                    (void)r.b_varchar();   // type
                    (void)r.us_varchar();  // assembly-qualified name
                }
            }
            break;
        case Framing::textptr:
            info.length = r.u32le();
            if (has_collation(info.code)) info.collation = read_collation(r);
            if (in_column_metadata) {
                // The table name comes as a count of parts and then the parts. The loop also stops
                // on a short read, so a cut-off token does not run through the remaining count.
                const std::uint8_t parts = r.u8();
                for (std::uint8_t i = 0; i < parts && !r.short_read(); ++i) (void)r.us_varchar();
            }
            break;
        case Framing::variant:
            info.length = r.u32le();
            break;
    }
    return info;
}

}  // namespace quorv::db::mssql
