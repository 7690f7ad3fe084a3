#include "db/catalog/table_rows.hpp"

#include <charconv>
#include <utility>

#include "db/conn/runner.hpp"
#include "db/script_analysis.hpp"
#include "db/sql_lexer.hpp"
#include "db/sql_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;

// Whether the lexer, reading the whole page query, starts a token exactly at `offset`: false when
// the text before it left a comment, a literal or a quoted name open across that point.
bool token_starts_at(Engine engine, std::string_view sql, std::size_t offset) {
    SqlLexer lexer(sql, engine);
    while (auto token = lexer.next()) {
        if (token->start == offset) return true;
        if (token->start > offset) return false;
    }
    return false;
}

// Words that make a condition do more than filter: another statement inside the same text (SQL
// Server needs no semicolon between two), row locks, writes into a table or variable. Checked on
// the lexer's words, so text inside literals, quoted names and comments does not count.
constexpr std::string_view kStatementWords[] = {
    "alter",   "backup", "bulk",    "call",     "copy",     "create", "dbcc", "declare", "delete",
    "drop",    "exec",   "execute", "grant",    "insert",   "into",   "kill", "lock",    "merge",
    "restore", "revoke", "set",     "shutdown", "truncate", "update", "use",  "waitfor"};

bool does_more_than_filter(Engine engine, std::string_view sql, std::size_t from, std::size_t to) {
    SqlLexer lexer(sql, engine);
    bool after_for = false;
    while (auto token = lexer.next()) {
        if (token->start < from) continue;
        if (token->start >= to) break;
        if (token->kind != SqlTokenKind::word) {
            after_for = false;
            continue;
        }
        for (std::string_view word : kStatementWords)
            if (token->word == word) return true;
        // FOR SHARE, FOR NO KEY UPDATE, FOR KEY SHARE (FOR UPDATE is caught above); a FOR inside
        // substring(... FOR n) is followed by something else.
        if (after_for && (token->word == "share" || token->word == "no" || token->word == "key")) return true;
        after_for = token->word == "for";
    }
    return false;
}

}  // namespace

std::optional<std::string> table_rows_schema(Engine engine, const TableRowsArgs& args) {
    if (is_mysql_family(engine)) return args.schema ? *args.schema : args.database;
    if (engine == Engine::sqlite) return std::nullopt;
    return args.schema;
}

Result<TableRowsQuery> build_table_rows_query(Engine engine, const TableRowsArgs& args) {
    const std::optional<std::string> schema = table_rows_schema(engine, args);
    const std::string table = quote_qualified_name(engine, schema, args.table);

    std::string where;
    std::size_t filter_end = 0;
    if (args.filter) {
        const std::string_view filter = text::trim_white_space(*args.filter);
        if (!filter.empty()) {
            where = " WHERE " + std::string(filter);
            filter_end = std::string("SELECT * FROM ").size() + table.size() + where.size();
        }
    }

    std::optional<std::string> order;
    for (const SortKey& key : args.order) {
        if (order)
            *order += ", ";
        else
            order.emplace();
        *order += sort_key_sql(engine, key);
    }

    const std::string base = "SELECT * FROM " + table + where;
    TableRowsQuery query;
    query.page = order_by_clause(engine, base, order, args.limit, args.offset);
    query.limit = args.limit;

    const std::vector<AnalyzedStatement> statements = classify_script(engine, query.page);
    if (statements.size() != 1 || !is_read(statements.front().risk))
        return make_error(Errc::invalid_argument, std::string(kFilterNotACondition));
    // The filter must leave the ordering and paging after it in force: the word after the blank
    // that follows it has to be read as a word of its own.
    if (filter_end != 0) {
        const std::size_t filter_begin = filter_end - (where.size() - std::string_view(" WHERE ").size());
        if (!token_starts_at(engine, query.page, filter_end + 1) ||
            does_more_than_filter(engine, query.page, filter_begin, filter_end))
            return make_error(Errc::invalid_argument, std::string(kFilterNotACondition));
    }

    if (args.offset == 0) query.count = "SELECT COUNT(*) FROM " + table + where;
    return query;
}

std::optional<std::int64_t> table_rows_total(const QueryResult& count) {
    if (count.rows.empty() || count.rows.front().empty() || !count.rows.front().front()) return std::nullopt;
    std::string_view text = *count.rows.front().front();
    // One "+" or one "-", then digits only; from_chars reads the "-" itself.
    std::string_view digits = text;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        digits = text;
    } else if (text.starts_with('-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

asio::awaitable<Result<TableRowsReply>> run_table_rows(SqlConn& conn, const TableRowsQuery& query) {
    auto page = co_await fetch_rows(conn, query.page, query.limit);
    if (!page) co_return page.error();
    TableRowsReply reply;
    reply.result = std::move(*page);
    if (query.count) {
        auto count = co_await fetch_rows(conn, *query.count, 1);
        if (count) reply.total = table_rows_total(*count);
    }
    co_return reply;
}

}  // namespace quorv::db
