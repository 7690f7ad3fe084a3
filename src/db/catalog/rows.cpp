/*
 * Turns a query result into maps keyed by lower-cased column name, then reads typed values and
 * lists back out of them. Lookups compare keys exactly, so readers must be given lower-case keys.
 * The number readers share one overflow-checked parser, and a missing column, a NULL or an
 * unreadable number gives nothing instead of an error.
 */
#include "db/catalog/rows.hpp"

#include <algorithm>
#include <limits>

#include "text/lower_case.hpp"

namespace quorv::db {
namespace {

// Digits after one optional sign ("-" only when `negative_allowed`), the value fitting in
// [-limit - 1, limit] for signed and [0, limit] for unsigned readings.
std::optional<std::int64_t> read_integer(std::string_view text, bool negative_allowed, std::uint64_t limit) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (negative_allowed && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The signed range reaches one further below zero: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    const std::uint64_t bound = negative ? limit + 1 : limit;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying so `value` cannot wrap. With bound 4294967295 and value
        // 429496729, digit 5 passes, while digit 6 lowers the quotient to 429496728 and is
        // refused.
        if (value > (bound - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The magnitude limit + 1 has no positive int64 counterpart to negate, so the minimum is
    // returned directly. This holds only for the int64 maximum as limit, which callers allowing a
    // minus must pass.
    if (negative)
        return value == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

// "12.75" gives "12" and text without a point is kept whole; ".5" gives the empty text, which
// read_integer refuses.
std::string_view whole_part(std::string_view text) {
    return text.substr(0, text.find('.'));
}

}  // namespace

std::vector<IntrospectionRow> introspection_rows(const QueryResult& result) {
    std::vector<std::string> names;
    names.reserve(result.columns.size());
    for (const auto& column : result.columns) names.push_back(text::lower_case(column.name));

    std::vector<IntrospectionRow> rows;
    rows.reserve(result.rows.size());
    for (const auto& cells : result.rows) {
        IntrospectionRow row;
        const std::size_t n = std::min(names.size(), cells.size());
        // Assigning, not plain inserting, is what lets the later of two columns such as "ID" and
        // "id" win.
        for (std::size_t i = 0; i < n; ++i) row.insert_or_assign(names[i], cells[i]);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> row_text(const IntrospectionRow& row, std::string_view key) {
    auto it = row.find(key);
    if (it == row.end()) return std::nullopt;
    return it->second;
}

std::string row_text_or_empty(const IntrospectionRow& row, std::string_view key) {
    return row_text(row, key).value_or(std::string());
}

// A missing column and a NULL both read as false, so callers cannot tell them from a stored false.
bool row_flag(const IntrospectionRow& row, std::string_view key) {
    auto text = row_text(row, key);
    if (!text) return false;
    const std::string lower = text::lower_case(*text);
    return lower == "1" || lower == "t" || lower == "y" || lower == "yes" || lower == "true";
}

std::optional<std::uint32_t> row_u32(const IntrospectionRow& row, std::string_view key) {
    auto text = row_text(row, key);
    if (!text) return std::nullopt;
    auto value = read_integer(whole_part(*text), false, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    // The limit passed above keeps the value within 32 bits, so this cast loses nothing.
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> row_i64(const IntrospectionRow& row, std::string_view key) {
    auto text = row_text(row, key);
    if (!text) return std::nullopt;
    // Dropping the fraction rounds toward zero: "-3.9" gives -3 and "-0.5" gives 0.
    return read_integer(whole_part(*text), true,
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::vector<std::string> column_strings(const std::vector<IntrospectionRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) names.push_back(row_text_or_empty(row, "name"));
    return names;
}

std::vector<ServerSession> server_session_rows(const std::vector<IntrospectionRow>& rows,
                                               std::span<const std::int64_t> own_server_ids) {
    std::vector<ServerSession> sessions;
    sessions.reserve(rows.size());
    for (const auto& row : rows) {
        ServerSession s;
        // A missing id becomes the empty text, which fails the integer reading below and leaves
        // isSelf false.
        s.id = row_text_or_empty(row, "id");
        s.user = row_text(row, "usr");
        s.database = row_text(row, "db");
        s.client = row_text(row, "client");
        s.state = row_text(row, "state");
        s.seconds = row_i64(row, "secs");
        s.query = row_text(row, "query");
        // The id must be a whole number as written: no fraction is dropped here.
        if (auto id = read_integer(s.id, true,
                                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            s.isSelf = std::find(own_server_ids.begin(), own_server_ids.end(), *id) != own_server_ids.end();
        sessions.push_back(std::move(s));
    }
    return sessions;
}

}  // namespace quorv::db
