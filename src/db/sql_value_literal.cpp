#include "db/sql_value_literal.hpp"

#include <array>

#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

bool digits(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

template <std::size_t N>
bool one_of(std::string_view type, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names)
        if (type == name) return true;
    return false;
}

// A minus before a value that is zero: written bare it is the integer 0 negated, which a float
// column stores as +0, so it stays a string that the server reads as -0.
bool negative_zero(std::string_view number) {
    if (!number.starts_with('-')) return false;
    for (const char c : number.substr(1)) {
        if (c == 'e' || c == 'E') break;
        if (c != '0' && c != '.') return false;
    }
    return true;
}

bool numeric_type(Engine engine, std::string_view type) {
    static constexpr std::array<std::string_view, 6> kPostgres = {"int2",    "int4",   "int8",
                                                                  "numeric", "float4", "float8"};
    static constexpr std::array<std::string_view, 14> kMysql = {"boolean",
                                                                "tinyint",
                                                                "tinyint unsigned",
                                                                "smallint",
                                                                "smallint unsigned",
                                                                "mediumint",
                                                                "mediumint unsigned",
                                                                "int",
                                                                "int unsigned",
                                                                "bigint",
                                                                "bigint unsigned",
                                                                "decimal",
                                                                "float",
                                                                "double"};
    static constexpr std::array<std::string_view, 9> kMssql = {"int1",     "int2",     "int4", "int8", "intn",
                                                               "decimaln", "numericn", "bit",  "bitn"};
    if (engine == Engine::postgres) return one_of(type, kPostgres);
    if (is_mysql_family(engine)) return one_of(type, kMysql);
    if (engine == Engine::mssql) return one_of(type, kMssql);
    return false;
}

void append_hex_byte(std::string& out, unsigned char v) {
    out.push_back(kHexDigits[v >> 4U]);
    out.push_back(kHexDigits[v & 0x0fU]);
}

std::string hex_digits_of(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) append_hex_byte(out, static_cast<unsigned char>(c));
    return out;
}

std::string apostrophes_doubled(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// '...' reads the same with standard_conforming_strings on and off as long as it holds no
// backslash; E'...' always reads backslash escapes.
std::string postgres_string(std::string_view text) {
    const bool utf8 = text::is_valid_utf8(text);
    if (utf8 && text.find('\\') == std::string_view::npos) return apostrophes_doubled(text);
    std::string out = "E'";
    for (const char c : text) {
        const auto v = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out.push_back(c);
            out.push_back(c);
        } else if (!utf8 && (v < 0x20 || v >= 0x7f)) {
            out += "\\x";
            append_hex_byte(out, v);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string mysql_bytes(std::string_view bytes) {
    return "X'" + hex_digits_of(bytes) + "'";
}

std::string mysql_string(std::string_view text, bool no_backslash_escapes) {
    if (!text::is_valid_utf8(text)) return mysql_bytes(text);
    if (no_backslash_escapes) {
        // Nothing escapes here: a NUL or a carriage return (which the mariadb tool drops or turns
        // into a line feed) goes as the text's bytes, read as the session's character set.
        if (text.find('\0') != std::string_view::npos || text.find('\r') != std::string_view::npos)
            return "_utf8mb4 " + mysql_bytes(text);
        return apostrophes_doubled(text);
    }
    std::string out = "'";
    for (const char c : text) {
        switch (c) {
            case '\'':
                out += "''";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\x1a':
                out += "\\Z";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

}  // namespace

bool plain_number_literal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    std::string_view exponent;
    if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        exponent = text.substr(e + 1);
        text = text.substr(0, e);
        if (exponent.starts_with('+') || exponent.starts_with('-')) exponent.remove_prefix(1);
        if (!digits(exponent)) return false;
    }
    const auto point = text.find('.');
    if (point == std::string_view::npos) return digits(text);
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

std::string sql_value_literal(const LiteralRules& rules, std::string_view type,
                              std::optional<std::string_view> value) {
    if (!value) return "NULL";
    const Engine engine = rules.engine;
    if (engine == Engine::sqlite) return dump_value_literal(engine, type, value);
    const std::string lower = text::ascii_lower(type);
    if (numeric_type(engine, lower) && plain_number_literal(*value) && !negative_zero(*value))
        return std::string(*value);
    if (engine == Engine::postgres) return postgres_string(*value);
    if (is_mysql_family(engine)) {
        if (engine_record(engine).binary_type(lower)) return mysql_bytes(*value);
        return mysql_string(*value, rules.no_backslash_escapes);
    }
    // SQL Server and the rest: the dump's rules (binary data as its bare "0x..." literal).
    return dump_value_literal(engine, lower, value);
}

}  // namespace quorv::db
