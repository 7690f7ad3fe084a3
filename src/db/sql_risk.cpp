#include "db/sql_risk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "db/sql_lexer.hpp"
#include "db/sql_split.hpp"
#include "text/ascii.hpp"

namespace quorv::db {

namespace {

// The words of a statement outside parentheses, in order, and what its words at any depth hold.
struct StatementWords {
    std::vector<std::string> top;
    bool writes_anywhere = false;    // insert, update, delete or merge at any depth
    bool analyzes_anywhere = false;  // analyze or analyse at any depth
};

StatementWords read_words(Engine engine, std::string_view s) {
    StatementWords words;
    SqlLexer lexer(s, engine);
    std::int64_t depth = 0;
    while (auto t = lexer.next()) {
        if (t->kind == SqlTokenKind::open_paren) {
            ++depth;
        } else if (t->kind == SqlTokenKind::close_paren) {
            --depth;
        } else if (t->kind == SqlTokenKind::word) {
            const std::string& w = t->word;
            if (w == "insert" || w == "update" || w == "delete" || w == "merge") words.writes_anywhere = true;
            if (w == "analyze" || w == "analyse") words.analyzes_anywhere = true;
            if (depth <= 0) words.top.push_back(std::move(t->word));
        }
    }
    return words;
}

bool has_word(const std::vector<std::string>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The first place where `word`'s letters occur in `s`, ASCII case ignored.
std::size_t find_ignoring_case(std::string_view s, std::string_view word) {
    if (word.size() > s.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < word.size() && same; ++j) same = text::ascii_lower(s[i + j]) == word[j];
        if (same) return i;
    }
    return std::string_view::npos;
}

Risk danger(std::string reason) {
    return risk::Danger{std::move(reason)};
}

// EXPLAIN ANALYZE runs the statement it explains: rate what it runs.
Risk classify_explain(Engine engine, std::string_view s, const StatementWords& words) {
    // An analyze option inside parentheses, as in EXPLAIN (ANALYZE) DELETE ..., runs it as well.
    if (!has_word(words.top, "analyze") && !has_word(words.top, "analyse") && !words.analyzes_anywhere)
        return risk::Read{};
    static constexpr std::array<std::string_view, 8> executed = {"with",   "merge",  "select", "insert",
                                                                 "update", "delete", "values", "create"};
    for (const std::string& w : words.top) {
        if (std::find(executed.begin(), executed.end(), w) == executed.end()) continue;
        const std::size_t at = find_ignoring_case(s, w);
        if (at == std::string_view::npos) return risk::Write{};
        return classify_sql(engine, s.substr(at));
    }
    return risk::Write{};
}

}  // namespace

Risk classify_sql(Engine engine, std::string_view s) {
    const StatementWords words = read_words(engine, s);
    if (words.top.empty()) return risk::Read{};
    const std::string& f = words.top.front();
    const auto any = [&](std::string_view w) { return has_word(words.top, w); };

    if (f == "set" || f == "use" || f == "begin" || f == "start" || f == "reset" || f == "commit" ||
        f == "release" || f == "discard" || f == "rollback" || f == "savepoint")
        return risk::Session{};
    if (f == "show" || f == "desc" || f == "help" || f == "table" || f == "values" || f == "describe")
        return risk::Read{};
    if (f == "with") {
        // SELECT ... INTO after a WITH creates a table as a plain SELECT ... INTO does.
        if (words.writes_anywhere || any("into")) return risk::Write{};
        return risk::Read{};
    }
    if (f == "drop") return danger("DROP " + (words.top.size() > 1 ? upper(words.top[1]) : std::string()));
    if (f == "alter") {
        if (any("drop")) return danger("ALTER \u2026 DROP removes a column, constraint or index");
        return risk::Write{};
    }
    if (f == "select") {
        if (any("into")) return risk::Write{};
        return risk::Read{};
    }
    if (f == "pragma") {
        if (s.find('=') != std::string_view::npos) return risk::Write{};
        return risk::Read{};
    }
    if (f == "delete" || f == "update") {
        if (any("where")) return risk::Write{};
        return danger(upper(f) + " without WHERE touches every row");
    }
    if (f == "explain") return classify_explain(engine, s, words);
    if (f == "truncate") return danger("TRUNCATE empties the whole table");
    return risk::Write{};
}

Risk classify_sql_batch(Engine engine, std::string_view statement) {
    if (engine != Engine::mssql) return classify_sql(engine, statement);
    Risk highest = risk::Read{};
    for (const StatementRange& r : split_sql_statements(Engine::postgres, statement)) {
        Risk part = classify_sql(Engine::mssql, statement.substr(r.start, r.end - r.start));
        if (risk_level(part) > risk_level(highest)) highest = std::move(part);
    }
    return highest;
}

namespace {

// Functions whose call changes something beyond the rows a statement returns (a sequence, a lock,
// a setting, a file, another session): a statement calling one is run to its end even when it
// reads. Names are the lower-case words the lexer gives, of PostgreSQL and the MySQL family.
constexpr std::string_view kSideEffectFunctions[] = {"nextval",
                                                     "setval",
                                                     "set_config",
                                                     "pg_notify",
                                                     "pg_cancel_backend",
                                                     "pg_terminate_backend",
                                                     "pg_reload_conf",
                                                     "pg_rotate_logfile",
                                                     "pg_switch_wal",
                                                     "pg_create_restore_point",
                                                     "pg_logical_emit_message",
                                                     "pg_create_logical_replication_slot",
                                                     "pg_create_physical_replication_slot",
                                                     "pg_drop_replication_slot",
                                                     "pg_replication_origin_create",
                                                     "pg_advisory_lock",
                                                     "pg_advisory_lock_shared",
                                                     "pg_advisory_xact_lock",
                                                     "pg_advisory_xact_lock_shared",
                                                     "pg_try_advisory_lock",
                                                     "pg_try_advisory_lock_shared",
                                                     "pg_try_advisory_xact_lock",
                                                     "pg_try_advisory_xact_lock_shared",
                                                     "pg_advisory_unlock",
                                                     "pg_advisory_unlock_shared",
                                                     "pg_advisory_unlock_all",
                                                     "pg_stat_reset",
                                                     "pg_stat_reset_shared",
                                                     "pg_stat_reset_single_table_counters",
                                                     "pg_stat_reset_single_function_counters",
                                                     "pg_file_write",
                                                     "pg_file_rename",
                                                     "pg_file_unlink",
                                                     "lo_import",
                                                     "lo_export",
                                                     "lo_create",
                                                     "lo_creat",
                                                     "lo_unlink",
                                                     "lo_put",
                                                     "lo_from_bytea",
                                                     "lo_truncate",
                                                     "dblink",
                                                     "dblink_exec",
                                                     "dblink_send_query",
                                                     "txid_current",
                                                     "pg_current_xact_id",
                                                     "get_lock",
                                                     "release_lock",
                                                     "release_all_locks",
                                                     "last_insert_id",
                                                     "next"};

}  // namespace

bool is_plain_read(Engine engine, std::string_view statement) {
    const std::vector<StatementRange> ranges = split_sql_statements(engine, statement);
    if (ranges.size() != 1 || !is_read(classify_sql(engine, statement))) return false;
    SqlLexer lexer(statement, engine);
    bool first = true;
    while (auto t = lexer.next()) {
        if (t->kind == SqlTokenKind::other && statement[t->start] == ':' && t->start + 1 < statement.size() &&
            statement[t->start + 1] == '=')
            return false;  // a MySQL user variable assigned row by row
        if (t->kind != SqlTokenKind::word) continue;
        const std::string& w = t->word;
        if (first && w != "select" && w != "with" && w != "values" && w != "table") return false;
        first = false;
        // Rows locked as they are read (FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE), and writes.
        if (w == "insert" || w == "update" || w == "delete" || w == "merge" || w == "share" || w == "lock")
            return false;
        if (std::find(std::begin(kSideEffectFunctions), std::end(kSideEffectFunctions), w) !=
            std::end(kSideEffectFunctions))
            return false;
    }
    return !first;
}

}  // namespace quorv::db
