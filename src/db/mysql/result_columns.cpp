/*
 * Turns the field descriptions of a Connector/C result into the name and type name of each column.
 * mysql_result_columns walks the fields in order and asks mysql_type_name for each type, which
 * goes to blob_name when the protocol type alone does not give the size. Nothing is shared or kept
 * between calls.
 */
#include "db/mysql/result_columns.hpp"

namespace quorv::db {
namespace {

constexpr unsigned kBinaryCharset = 63;

// The server describes every BLOB and TEXT column as the one BLOB type and tells them apart by
// their largest length in bytes: characters times the character set's longest character.
std::string blob_name(const MYSQL_FIELD& field, bool binary) {
    unsigned long length = field.length;
    // Turns bytes back into characters for text: a utf8mb4 TEXT reported as 262140 bytes becomes
    // 262140 / 4 = 65535 and is named "text", where the undivided length would give "mediumtext".
    // A character set the library does not know leaves the length in bytes.
    if (!binary) {
        const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(field.charsetnr);
        if (charset != nullptr && charset->char_maxlen > 1) length /= charset->char_maxlen;
    }
    // The bounds are inclusive: a binary length of 255 is "tinyblob", 256 is plain "blob".
    const char* size = length <= 255UL        ? "tiny"
                       : length <= 65535UL    ? ""
                       : length <= 16777215UL ? "medium"
                                              : "long";
    return std::string(size) + (binary ? "blob" : "text");
}

}  // namespace

std::string mysql_type_name(const MYSQL_FIELD& field) {
    const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
    // The character set decides, not BINARY_FLAG, which text columns with a _bin collation carry
    // too.
    const bool binary = field.charsetnr == kBinaryCharset;
    auto integer = [&](const char* name) { return std::string(name) + (is_unsigned ? " unsigned" : ""); };
    switch (field.type) {
        case MYSQL_TYPE_TINY:
            // Here length is the display width, so tinyint(1) is "boolean" while tinyint(4) stays
            // "tinyint".
            if (!is_unsigned && field.length == 1) return "boolean";
            return integer("tinyint");
        case MYSQL_TYPE_SHORT:
            return integer("smallint");
        case MYSQL_TYPE_INT24:
            return integer("mediumint");
        case MYSQL_TYPE_LONG:
            return integer("int");
        case MYSQL_TYPE_LONGLONG:
            return integer("bigint");
        case MYSQL_TYPE_FLOAT:
            return "float";
        case MYSQL_TYPE_DOUBLE:
            return "double";
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return "decimal";
        case MYSQL_TYPE_NULL:
            return "null";
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIMESTAMP2:
            return "timestamp";
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return "date";
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_TIME2:
            return "time";
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_DATETIME2:
            return "datetime";
        case MYSQL_TYPE_YEAR:
            return "year";
        case MYSQL_TYPE_BIT:
            return "bit";
        case MYSQL_TYPE_JSON:
            return "json";
        case MYSQL_TYPE_ENUM:
            return "enum";
        case MYSQL_TYPE_SET:
            return "set";
        case MYSQL_TYPE_GEOMETRY:
            return "geometry";
        // These three types carry their size themselves, so the length is not looked at.
        case MYSQL_TYPE_TINY_BLOB:
            return binary ? "tinyblob" : "tinytext";
        case MYSQL_TYPE_MEDIUM_BLOB:
            return binary ? "mediumblob" : "mediumtext";
        case MYSQL_TYPE_LONG_BLOB:
            return binary ? "longblob" : "longtext";
        case MYSQL_TYPE_BLOB:
            return blob_name(field, binary);
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
            return binary ? "varbinary" : "varchar";
        // ENUM and SET columns arrive as strings marked by a flag, so the flags are tested before
        // falling back to "char" or "binary".
        case MYSQL_TYPE_STRING:
            if ((field.flags & ENUM_FLAG) != 0) return "enum";
            if ((field.flags & SET_FLAG) != 0) return "set";
            return binary ? "binary" : "char";
        default:
            break;
    }
    return "unknown";
}

std::vector<ResultColumn> mysql_result_columns(std::span<const MYSQL_FIELD> fields) {
    std::vector<ResultColumn> columns;
    columns.reserve(fields.size());
    // The name is copied by its given length, so the columns stay valid after the result that owns
    // the fields is freed.
    for (const auto& field : fields)
        columns.push_back(
            {.name = std::string(field.name, field.name_length), .typeName = mysql_type_name(field)});
    return columns;
}

}  // namespace quorv::db
