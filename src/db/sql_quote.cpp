#include "db/sql_quote.hpp"

#include "db/engine_record.hpp"
#include "text/ascii.hpp"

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

std::string dump_value_literal(Engine engine, std::string_view type_name,
                               std::optional<std::string_view> value) {
    if (!value || !value->starts_with("0x") || !binary_column(engine, type_name))
        return quote_sql_literal(engine, value);
    const std::string_view digits = value->substr(2);
    if (!hex_digits(digits)) return quote_sql_literal(engine, value);
    // MySQL reads a bare 0x as a name, not as an empty binary value; X'' is the empty one.
    if (engine == Engine::sqlite || (is_mysql_family(engine) && digits.empty()))
        return "X'" + std::string(digits) + "'";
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
