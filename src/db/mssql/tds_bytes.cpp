/*
 * Hands the UTF-16 conversions of the byte layer to text/utf16.hpp; ByteReader::ucs2 counts
 * two-byte units, so a surrogate pair counts as two, and a short read decodes an empty span.
 */
#include "db/mssql/tds_bytes.hpp"

#include "text/utf16.hpp"

namespace quorv::db::mssql {

std::string ByteReader::ucs2(std::size_t chars) {
    return utf8_from_utf16le(take(chars * 2));
}

Bytes utf16le(std::string_view utf8) {
    ByteWriter w;
    for (char16_t unit : text::utf8_to_utf16(utf8)) w.u16le(unit);
    return w.take();
}

std::size_t utf16_units(std::string_view utf8) {
    return text::utf16_length(utf8);
}

std::string utf8_from_utf16le(std::span<const std::byte> bytes) {
    return text::decode_utf16le_lossy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace quorv::db::mssql
