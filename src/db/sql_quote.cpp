#include "db/sql_quote.hpp"

#include "db/engine_record.hpp"
#include "db/value_text.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

QuoteStyle family(Engine e) noexcept {
    return engine_record(e).quoting;
}

void append_doubling(std::string& out, std::string_view s, char doubled) {
    for (char c : s) {
        out.push_back(c);
        if (c == doubled) out.push_back(c);
    }
}

bool hex_digits(std::string_view s) noexcept {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool binary_column(Engine e, std::string_view type_name) {
    return engine_record(e).binary_type(text::ascii_lower(type_name));
}

}  // namespace

std::string quote_sql_ident(Engine engine, std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    switch (family(engine)) {
        case QuoteStyle::double_quote:
            out.push_back('"');
            append_doubling(out, name, '"');
            out.push_back('"');
            break;
        case QuoteStyle::backtick:
            out.push_back('`');
            append_doubling(out, name, '`');
            out.push_back('`');
            break;
        case QuoteStyle::bracket:
            out.push_back('[');
            append_doubling(out, name, ']');
            out.push_back(']');
            break;
    }
    return out;
}

std::string quote_sql_literal(Engine engine, std::optional<std::string_view> value) {
    if (!value) return "NULL";
    std::string out;
    out.reserve(value->size() + 3);
    const QuoteStyle f = family(engine);
    if (f == QuoteStyle::bracket) out.push_back('N');
    out.push_back('\'');
    for (char c : *value) {
        out.push_back(c);
        if (c == '\'' || (c == '\\' && f == QuoteStyle::backtick)) out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string mssql_rename_path(const std::vector<std::string>& parts) {
    bool bracket = false;
    for (const std::string& part : parts)
        for (char c : part)
            if (c == '.' || c == '[' || c == ']' || text::ascii_space(c)) bracket = true;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ".";
        out += bracket ? quote_sql_ident(Engine::mssql, parts[i]) : parts[i];
    }
    return out;
}

std::string quote_qualified_name(Engine engine, std::optional<std::string_view> schema,
                                 std::string_view name) {
    if (!schema || schema->empty()) return quote_sql_ident(engine, name);
    return quote_sql_ident(engine, *schema) + "." + quote_sql_ident(engine, name);
}

namespace {

// A MySQL hexadecimal literal of the bytes; MySQL reads a bare 0x as a name, so the empty value
// is X''.
std::string mysql_bytes_literal(std::string_view bytes) {
    if (bytes.empty()) return "X''";
    return hex_text(bytes);
}

// PostgreSQL: text whose bytes are not UTF-8 (a SQL_ASCII database keeps any bytes) as an escape
// string literal, every byte outside printable ASCII as \xHH, so the dump stays UTF-8 text and
// the server gets the same bytes.
std::string postgres_text_literal(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return quote_sql_literal(Engine::postgres, bytes);
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out = "E'";
    for (const char c : bytes) {
        const auto v = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out.push_back(c);
            out.push_back(c);
        } else if (v >= 0x20 && v < 0x7f) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kDigits[v >> 4U]);
            out.push_back(kDigits[v & 0x0fU]);
        }
    }
    out.push_back('\'');
    return out;
}

bool decimal_integer(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// SQLite: each value is written by its own storage class (typeof), so an integer, a real, a text
// and a blob come back as what they were, whatever the column's affinity.
std::string sqlite_value_literal(std::string_view storage, std::string_view value) {
    if (storage == "blob" && value.starts_with("0x") && hex_digits(value.substr(2)))
        return "X'" + std::string(value.substr(2)) + "'";
    if (storage == "integer" && decimal_integer(value)) return std::string(value);
    if (storage == "real") {
        if (value == "inf") return "9e999";
        if (value == "-inf") return "-9e999";
        if (decimal_integer(value)) return std::string(value) + ".0";  // 3.0 is written 3
        std::string_view digits = value;
        if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
        const auto point = digits.find('.');
        if (point != std::string_view::npos && decimal_integer(digits.substr(0, point)) &&
            decimal_integer(digits.substr(point + 1)))
            return std::string(value);
    }
    // A text that SQL cannot quote (a NUL ends the statement there), that is not UTF-8, or that
    // holds a carriage return (the sqlite3 tool drops one before a line feed) goes in as its bytes.
    if (!text::is_valid_utf8(value) || value.find('\0') != std::string_view::npos ||
        value.find('\r') != std::string_view::npos)
        return "CAST(X'" + hex_text(value).substr(2) + "' AS TEXT)";
    return quote_sql_literal(Engine::sqlite, value);
}

}  // namespace

std::string dump_value_literal(Engine engine, std::string_view type_name,
                               std::optional<std::string_view> value) {
    if (!value) return "NULL";
    if (engine == Engine::sqlite) return sqlite_value_literal(text::ascii_lower(type_name), *value);
    if (engine == Engine::postgres) return postgres_text_literal(*value);
    if (is_mysql_family(engine)) {
        if (binary_column(engine, type_name) || !text::is_valid_utf8(*value))
            return mysql_bytes_literal(*value);
        return quote_sql_literal(engine, value);
    }
    // SQL Server binary data arrives as "0x" and its hexadecimal digits, a bare binary literal.
    if (!value->starts_with("0x") || !binary_column(engine, type_name))
        return quote_sql_literal(engine, value);
    if (!hex_digits(value->substr(2))) return quote_sql_literal(engine, value);
    return std::string(*value);
}

std::string order_by_clause(Engine engine, std::string_view base_query, std::optional<std::string_view> order,
                            std::uint64_t limit, std::uint64_t offset) {
    std::string out(base_query);
    if (engine == Engine::mssql) {
        out += " ORDER BY ";
        out += order ? *order : std::string_view("(SELECT NULL)");
        out +=
            " OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(limit) + " ROWS ONLY";
        return out;
    }
    if (order) {
        out += " ORDER BY ";
        out += *order;
    }
    out += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
    return out;
}

std::string sort_key_sql(Engine engine, const SortKey& key) {
    std::string out = quote_sql_ident(engine, key.column);
    if (key.desc) out += " DESC";
    return out;
}

std::string index_column_sql(Engine engine, const IndexColumn& column) {
    std::string out = column.expression ? "(" + column.name + ")" : quote_sql_ident(engine, column.name);
    if (!column.expression && is_mysql_family(engine) && column.length)
        out += "(" + std::to_string(*column.length) + ")";
    if (column.descending) out += " DESC";
    return out;
}

std::string check_constraint_sql(Engine engine, const CheckDef& check) {
    return "CONSTRAINT " + quote_sql_ident(engine, check.name) + " CHECK (" + check.expression + ")";
}

}  // namespace quorv::db
