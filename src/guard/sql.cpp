// SQL as a client runs it. The statements are split at ";" outside quotes; a word DELETE, UPDATE,
// DROP or TRUNCATE anywhere (outside quotes) is destructive; a statement is known when it starts
// with a keyword that reads, inserts or creates and calls only functions from a short list of
// ones that change nothing (a function may be the database's own code, and SELECT can call it);
// a client's own commands (psql's "\", sqlite3's ".") are known only for their listings.
#include <string>
#include <string_view>
#include <vector>

#include "guard/placing.hpp"

namespace quorv::guard::placing {

namespace {

// The underscore belongs to a word, so a column "last_update" is not taken for UPDATE. Bytes
// outside ASCII end a word.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `words` and `callees` are both cut from `code`, after the quoted texts are gone, so a value such
// as 'drop' cannot trigger a keyword rule.
struct Statement {
    std::string code;                  // lower-cased, quoted texts taken out
    std::vector<std::string> words;    // its words, in order
    std::vector<std::string> callees;  // words directly followed by "("
};

// Works in two passes: the first splits the text and lower-cases it, the second cuts each
// statement into words. There is at least one statement even for an empty text, and a closing ";"
// leaves an empty one at the end, which one_statement accepts.
std::vector<Statement> statements(std::string_view text) {
    std::vector<Statement> out(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`') {
            // An unclosed quote takes the rest of the text with it. A doubled quote, as in
            // 'it''s', reads as two quoted texts side by side, which ends at the same place.
            const std::size_t close = text.find(c, i + 1);
            i = close == std::string_view::npos ? text.size() : close;
            // The blank keeps the words on either side of the quoted text from running together
            // into one.
            out.back().code += ' ';
            continue;
        }
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
            continue;
        }
        if (c == ';') {
            out.emplace_back();
            continue;
        }
        // Lower-cased here once, so every keyword list below needs only lower-case spellings.
        out.back().code += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (Statement& s : out) {
        const std::string& code = s.code;
        for (std::size_t i = 0; i < code.size();) {
            if (!word_char(code[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < code.size() && word_char(code[end])) ++end;
            s.words.push_back(code.substr(i, end - i));
            std::size_t next = end;
            // Blanks may stand before the bracket: "select count (id)" gives the words select,
            // count and id, with count as the one callee.
            while (next < code.size() && (code[next] == ' ' || code[next] == '\t' || code[next] == '\n'))
                ++next;
            if (next < code.size() && code[next] == '(') s.callees.push_back(s.words.back());
            i = end;
        }
    }
    return out;
}

bool harmless_call(std::string_view name) {
    // A name missing here makes the statement unknown, so a function belongs in the list only if
    // calling it changes nothing. The keywords are needed because the scanner tells a call only by
    // the bracket: in "id in (1, 2)" the word "in" looks like a callee.
    return one_of(
        name,
        {"count", "sum", "min", "max", "avg", "coalesce", "nullif", "lower", "upper", "length", "char_length",
         "octet_length", "substr", "substring", "trim", "ltrim", "rtrim", "round", "abs", "floor", "ceil",
         "now", "date", "datetime", "time", "strftime", "julianday", "version", "current_database",
         "current_user", "current_schema", "session_user", "pg_database_size", "pg_size_pretty",
         "pg_relation_size", "pg_total_relation_size", "pg_table_size", "pg_indexes_size", "typeof", "cast",
         "concat", "concat_ws", "replace", "json_extract", "sqlite_version", "database", "user", "schema",
         "ifnull", "isnull", "group_concat", "string_agg", "array_agg", "to_char", "date_trunc", "extract",
         "instr", "position", "left", "right", "hex", "quote", "printf", "format", "greatest", "least",
         "random", "row_number", "rank", "dense_rank", "lag", "lead", "first_value", "last_value",
         "connection_id", "last_insert_id", "found_rows", "row_count",
         // Keywords that a "(" may follow.
         "in", "exists", "values", "any", "all", "some", "over", "filter", "from", "join", "on", "and", "or",
         "not", "as", "where", "select", "using", "with", "by", "table", "into", "union", "intersect",
         "except", "is", "between", "when", "then", "else", "case", "end", "having", "limit", "offset",
         "partition", "window", "lateral", "distinct", "set", "key", "references", "check", "unique",
         "primary", "default", "if", "integer", "int", "text", "varchar", "char", "numeric", "decimal",
         "real", "float", "double", "bigint", "smallint", "timestamp", "boolean", "blob", "serial", "like",
         "ilike", "glob", "escape", "asc", "desc", "only", "show", "explain", "analyze", "verbose", "format",
         "index"});
}

Classification one_statement(const Statement& s, std::string_view raw_first) {
    if (s.words.empty()) {
        const std::string_view code = s.code;
        // An empty piece, such as the one after a final ";", holds nothing to run. Punctuation
        // without any word is not understood and asks.
        if (code.find_first_not_of(" \t\r\n") == std::string_view::npos) return known();
        return unknown("the SQL holds a client command or text the guard cannot read");
    }
    (void)raw_first;
    // Checked before anything else and at every position, so "with x as (delete from t returning
    // id) select ..." is caught although it starts with a reading keyword. "select ... for update"
    // is reported as well.
    for (const std::string& w : s.words) {
        if (w == "delete") return discards("deletes rows");
        if (w == "update") return discards("changes rows");
        if (w == "drop") return discards("drops a database object");
        if (w == "truncate") return discards("empties a table");
    }
    const std::string_view code = s.code;
    // Opening brackets are skipped along with blanks, so a statement in brackets is judged by what
    // stands inside them.
    const std::size_t first_char = code.find_first_not_of(" \t\r\n(");
    if (first_char != std::string_view::npos && (code[first_char] == '\\' || code[first_char] == '.')) {
        // psql's and sqlite3's own commands.
        const std::string_view name =
            code.substr(first_char + 1, code.find_first_of(" \t\r\n", first_char) - first_char - 1);
        // The name is cut from the code and not from the words, as "+" is no word character and
        // "d+" would be lost. The limit of three words leaves room for "\d public.users", which
        // counts as d, public and users.
        if (one_of(name,
                   {"d",         "dt",        "di",       "dv",   "ds",     "dn",     "du",     "df",
                    "l",         "dx",        "conninfo", "x",    "timing", "tables", "schema", "indexes",
                    "indices",   "databases", "headers",  "mode", "show",   "help",   "dbinfo", "width",
                    "nullvalue", "echo",      "stats",    "d+",   "dt+",    "l+"}) &&
            s.words.size() <= 3)
            return known();
        return unknown("a client command can run a program or write a file");
    }
    // The empty case returned at the top, so there is a first word here.
    const std::string& first = s.words.front();
    const bool reads =
        one_of(first, {"select", "with", "show", "explain", "describe", "desc", "values", "table", "pragma",
                       "begin", "commit", "rollback", "start", "use", "insert", "create", "analyze", "set"});
    if (!reads) return unknown("the SQL statement " + first + " is not one the guard knows to keep data");
    if (first == "pragma" && code.find('=') != std::string_view::npos)
        return unknown("the pragma changes how the database works");
    for (std::size_t i = 0; i + 1 < s.words.size(); ++i) {
        if (s.words[i] == "into" && one_of(s.words[i + 1], {"outfile", "dumpfile"}))
            return unknown("the SQL writes a file");
        // Any word after the first is compared, not just the second, so "create or replace
        // function" is found. A column called "rule" in a new table asks too.
        if (first == "create" &&
            one_of(s.words[i + 1], {"function", "procedure", "trigger", "rule", "extension"}))
            return unknown("the SQL creates code that runs later");
    }
    // Comes last, so the more telling reasons above are given first. One callee outside the list
    // is enough to make the whole statement unknown.
    for (const std::string& callee : s.callees)
        if (!harmless_call(callee)) return unknown("the SQL calls " + callee + ", which may change data");
    return known();
}

}  // namespace

Classification place_sql(std::string_view text) {
    Classification worst = known();
    // The worst statement decides: "select 1; drop table t" is judged by its second half. An empty
    // text stays known.
    for (const Statement& s : statements(text)) worst = worse(worst, one_statement(s, text));
    return worst;
}

}  // namespace quorv::guard::placing
