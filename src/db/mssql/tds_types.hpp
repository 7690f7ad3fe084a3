// The TDS data types: their codes, their names as result columns show them, and the TYPE_INFO that
// describes a column, a return value or a variant's base type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/mssql/tds_bytes.hpp"

namespace quorv::db::mssql {

namespace type {
inline constexpr std::uint8_t null = 0x1F, int1 = 0x30, bit = 0x32, int2 = 0x34, int4 = 0x38,
                              datetime4 = 0x3A, float4 = 0x3B, money = 0x3C, datetime = 0x3D, float8 = 0x3E,
                              money4 = 0x7A, int8 = 0x7F, guid = 0x24, intn = 0x26, bitn = 0x68,
                              decimaln = 0x6A, numericn = 0x6C, floatn = 0x6D, moneyn = 0x6E,
                              datetimen = 0x6F, daten = 0x28, timen = 0x29, datetime2 = 0x2A,
                              datetimeoffsetn = 0x2B, bigvarbin = 0xA5, bigvarchar = 0xA7, bigbinary = 0xAD,
                              bigchar = 0xAF, nvarchar = 0xE7, nchar = 0xEF, xml = 0xF1, udt = 0xF0,
                              text = 0x23, image = 0x22, ntext = 0x63, ssvariant = 0x62;
}  // namespace type

// How a value of a type is framed on the wire.
enum class Framing {
    fixed,    // a known number of bytes, no length
    bytelen,  // a one-byte length, 0 for NULL
    ushort,   // a two-byte length, 0xFFFF for NULL
    plp,      // partially length-prefixed: a total and chunks (the (max) types, xml, udt)
    textptr,  // a text pointer and time stamp before a four-byte length (text, ntext, image)
    variant,  // a four-byte length, 0 for NULL, then base type and properties
};

// The collation of a character column: the Windows locale, its flags and the sort id.
struct Collation {
    std::uint32_t info = 0;  // LCID in the low 20 bits, then the comparison flags and the version
    std::uint8_t sort_id = 0;
    bool operator==(const Collation&) const = default;
};

struct TypeInfo {
    std::uint8_t code = type::null;
    Framing framing = Framing::fixed;
    std::uint32_t length = 0;  // the fixed size, or the declared maximum
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    Collation collation;
};

// The lower-case name of a type code ("intn", "nvarchar", "datetime2"); empty for a code this client
// does not know.
std::string_view type_name(std::uint8_t code);

// Reads a TYPE_INFO (and, for text, ntext and image in a column description, the table name that
// follows it). Nothing for an unknown type code (the reader's position is then undefined).
std::optional<TypeInfo> read_type_info(ByteReader& r, bool in_column_metadata);

}  // namespace quorv::db::mssql
