#include "db/design_load/sqlite_text.hpp"

#include "db/design_load/read_steps.hpp"
#include "text/ascii.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::db {
namespace {

// SQLite's own white space between tokens.
constexpr bool sqlite_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Letters, digits, _ and $, and every byte of a multi-byte character, as SQLite's tokenizer has it.
constexpr bool sqlite_word_byte(char c) noexcept {
    // Where char is signed, bytes of multi-byte characters are negative, and without the cast the
    // test against 0x80 would miss them.
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '$' || b >= 0x80;
}

constexpr bool ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

enum class StoredTokenKind { word, quoted, open_paren, close_paren, comma, other };

// `start` and `end` are byte positions in the scanned text, `end` being one past the token,
// closing quote included. They let a caller cut the original text between two tokens. `value`
// stays empty for punctuation.
struct StoredToken {
    StoredTokenKind kind = StoredTokenKind::other;
    std::size_t start = 0;
    std::size_t end = 0;
    // word: as written; quoted: the name or text without its quotes, doubled quotes made single.
    std::string value;
};

// The end of a quoted run that opened at `start`, and its content unquoted.
std::size_t quoted_end(std::string_view text, std::size_t start, std::string* value) {
    const char open = text[start];
    const char close = open == '[' ? ']' : open;
    std::size_t at = start + 1;
    while (at < text.size()) {
        if (text[at] == close) {
            // A doubled quote stands for one quote and does not close the run: 'it''s' has the
            // content it's. Brackets have no such form, so the first "]" closes them. A null
            // `value` asks for the end only.
            if (close != ']' && at + 1 < text.size() && text[at + 1] == close) {
                if (value) value->push_back(close);
                at += 2;
                continue;
            }
            return at + 1;
        }
        if (value) value->push_back(text[at]);
        ++at;
    }
    // An unclosed run ends with the text, so the result is never past the end.
    return text.size();
}

// The tokens of a stored text, white space and comments left out. A quoted run or a comment that
// is not closed runs to the end of the text.
std::vector<StoredToken> stored_tokens(std::string_view text) {
    std::vector<StoredToken> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (sqlite_space(c)) {
            ++at;
            continue;
        }
        // Comments are tested before tokens, so a lone "-" or "/" still falls through to a token
        // of kind other.
        if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
            const auto line_end = text.find('\n', at);
            at = line_end == std::string_view::npos ? text.size() : line_end + 1;
            continue;
        }
        if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            const auto close = text.find("*/", at + 2);
            at = close == std::string_view::npos ? text.size() : close + 2;
            continue;
        }
        StoredToken token;
        token.start = at;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            token.kind = StoredTokenKind::quoted;
            token.end = quoted_end(text, at, &token.value);
        } else if (sqlite_word_byte(c)) {
            token.kind = StoredTokenKind::word;
            token.end = at + 1;
            while (token.end < text.size() && sqlite_word_byte(text[token.end])) ++token.end;
            token.value = std::string(text.substr(at, token.end - at));
        } else {
            // Punctuation is one byte a token, so "<=" becomes two tokens of kind other. In each
            // branch the end lies past the start, which keeps the loop moving.
            token.kind = c == '('   ? StoredTokenKind::open_paren
                         : c == ')' ? StoredTokenKind::close_paren
                         : c == ',' ? StoredTokenKind::comma
                                    : StoredTokenKind::other;
            token.end = at + 1;
        }
        at = token.end;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The text with every comment blanked and the inside of every quoted run replaced by a byte that
// is neither white space nor a letter, so a keyword search finds code only; positions are kept.
std::string code_only(std::string_view text) {
    // The copy is overwritten in place and never changes length; sqlite_check_constraints() uses
    // positions found in it on the original text.
    std::string out(text);
    std::size_t at = 0;
    while (at < out.size()) {
        const char c = out[at];
        if (c == '-' && at + 1 < out.size() && out[at + 1] == '-') {
            const auto line_end = out.find('\n', at);
            // The line's end stays outside the blanked range and remains as white space.
            const auto end = line_end == std::string::npos ? out.size() : line_end;
            for (std::size_t i = at; i < end; ++i) out[i] = ' ';
            at = end;
        } else if (c == '/' && at + 1 < out.size() && out[at + 1] == '*') {
            const auto close = out.find("*/", at + 2);
            const auto end = close == std::string::npos ? out.size() : close + 2;
            for (std::size_t i = at; i < end; ++i) out[i] = ' ';
            at = end;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const auto end = quoted_end(text, at, nullptr);
            const char close = c == '[' ? ']' : c;
            // The quotes themselves stay and only their content is overwritten. 'CHECK (' turns
            // into two quotes around seven filler bytes, so neither the word nor the parenthesis
            // can be found there.
            for (std::size_t i = at + 1; i < end; ++i)
                if (!(i + 1 == end && out[i] == close)) out[i] = '\x01';
            at = end;
        } else {
            ++at;
        }
    }
    return out;
}

bool equals_ascii_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only ASCII letters are folded, as SQLite does for keywords and names; other bytes must match
    // exactly.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
    return true;
}

std::size_t find_ascii_blind(std::string_view text, std::string_view word, std::size_t from) {
    // Tested first so that the loop's bound is meaningful; a `from` too near the end simply finds
    // nothing.
    if (word.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = from; at + word.size() <= text.size(); ++at)
        if (equals_ascii_blind(text.substr(at, word.size()), word)) return at;
    return std::string_view::npos;
}

std::string_view strip_name_quotes(std::string_view name) {
    constexpr std::string_view kQuotes = "\"`[]";
    const auto first = name.find_first_not_of(kQuotes);
    // A name made of nothing but quote characters has no content and gives the empty text.
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(kQuotes) - first + 1);
}

// The name a check is given by CONSTRAINT before it, read from the text before the CHECK keyword.
std::optional<std::string> check_name(std::string_view before) {
    // The space between the name and CHECK has to go first, or the last word would be empty.
    before = text::trim_white_space_end(before);
    std::size_t last_space = std::string_view::npos;
    for (std::size_t at = 0; at < before.size();) {
        // The text is walked by whole code points, so white space of several bytes is recognised.
        // `last_space` ends up just past the last one, which is where the last word starts.
        const auto point = text::code_point_at(before, at);
        if (text::is_white_space(point.value)) last_space = at + point.length;
        at += point.length;
    }
    if (last_space == std::string_view::npos) return std::nullopt;
    const std::string_view word = before.substr(last_space);
    const std::string_view rest = text::trim_white_space_end(before.substr(0, last_space));
    constexpr std::string_view kConstraint = "CONSTRAINT";
    // The last word is a name only if CONSTRAINT stands right before it. "a INT CONSTRAINT pos"
    // gives "pos"; in "a INT NOT NULL" the word before NULL is NOT, so there is no name.
    if (rest.size() < kConstraint.size() ||
        !equals_ascii_blind(rest.substr(rest.size() - kConstraint.size()), kConstraint))
        return std::nullopt;
    return std::string(strip_name_quotes(word));
}

}  // namespace

SqliteType split_sqlite_type(std::string_view declared) {
    const std::string lower = text::lower_case(text::trim_white_space(declared));
    SqliteType type;
    const auto open = lower.find('(');
    const auto close = lower.rfind(')');
    // Without a pair of parentheses in the right order the whole lower-cased text is the name, and
    // both numbers stay none.
    if (open == std::string::npos || close == std::string::npos || open > close) {
        type.name = lower;
        return type;
    }
    // "DECIMAL(10,2)" passes "10,2" on and becomes name "decimal", length 10, scale 2. Content
    // that is no number gives none, but the parentheses still leave the name.
    const TypeSize size = type_size(std::string_view(lower).substr(open + 1, close - open - 1));
    type.length = size.length;
    type.scale = size.scale;
    type.name = std::string(text::trim_white_space(std::string_view(lower).substr(0, open)));
    return type;
}

bool has_autoincrement(std::string_view create_sql) {
    return find_ascii_blind(create_sql, "AUTOINCREMENT", 0) != std::string_view::npos;
}

// `position` must be that of the opening parenthesis, which is taken for granted and not tested.
// The scan starts behind it at depth 1, so "((a) + 1)" gives "(a) + 1". An unclosed parenthesis
// gives none.
std::optional<std::string> paren_body(std::string_view text, std::size_t position) {
    if (position >= text.size()) return std::nullopt;
    int depth = 1;
    char quote = 0;
    for (std::size_t at = position + 1; at < text.size(); ++at) {
        const char c = text[at];
        // Parentheses inside quotes do not count, so "(a <> ')')" gives "a <> ')'". A doubled
        // quote closes the run and opens it again at once, which leaves the depth right.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 1) return std::string(text.substr(position + 1, at - position - 1));
            --depth;
        }
    }
    return std::nullopt;
}

// Walks the items of the table's list until one starts with the column's name, then looks in that
// item for AS and an opening parenthesis. For "CREATE TABLE t(a INT, b INT AS (a * 2) STORED)" and
// column b, the first item is passed over and the second gives "a * 2". None is returned for a
// column that is missing or not generated.
std::optional<std::string> sqlite_generated_expression(std::string_view create_sql, std::string_view column) {
    const auto tokens = stored_tokens(create_sql);
    std::size_t at = 0;
    while (at < tokens.size() && tokens[at].kind != StoredTokenKind::open_paren) ++at;
    ++at;  // the table's list of columns and constraints
    while (at < tokens.size()) {
        // One item: from here to the comma or closing parenthesis at the list's own depth.
        const std::size_t first = at;
        std::size_t end = at;
        int depth = 0;
        for (; end < tokens.size(); ++end) {
            const auto kind = tokens[end].kind;
            // Tested before the depth changes, so the comma in DECIMAL(10,2), at depth 1, does not
            // end the item.
            if (depth == 0 && (kind == StoredTokenKind::comma || kind == StoredTokenKind::close_paren)) break;
            if (kind == StoredTokenKind::open_paren) ++depth;
            if (kind == StoredTokenKind::close_paren) --depth;
        }
        const auto name_kind = first < end ? tokens[first].kind : StoredTokenKind::other;
        if ((name_kind == StoredTokenKind::word || name_kind == StoredTokenKind::quoted) &&
            equals_ascii_blind(tokens[first].value, column)) {
            depth = 0;
            for (std::size_t i = first + 1; i + 1 < end; ++i) {
                const auto kind = tokens[i].kind;
                if (kind == StoredTokenKind::open_paren) ++depth;
                if (kind == StoredTokenKind::close_paren) --depth;
                // AS counts only outside the item's inner parentheses. In DEFAULT (CAST(1 AS
                // TEXT)) it stands at depth 2 and is passed over.
                if (depth != 0 || kind != StoredTokenKind::word ||
                    !equals_ascii_blind(tokens[i].value, "AS") ||
                    tokens[i + 1].kind != StoredTokenKind::open_paren)
                    continue;
                int inner = 0;
                for (std::size_t j = i + 1; j < tokens.size(); ++j) {
                    if (tokens[j].kind == StoredTokenKind::open_paren) ++inner;
                    if (tokens[j].kind == StoredTokenKind::close_paren && --inner == 0) {
                        // The expression is cut from the stored text between the two parentheses,
                        // so its quotes and inner spacing survive, which the token values would
                        // lose.
                        const std::size_t from = tokens[i + 1].end;
                        return std::string(
                            text::trim_white_space(create_sql.substr(from, tokens[j].start - from)));
                    }
                }
                return std::nullopt;
            }
            // The column was found and is a plain one, so later items are not searched.
            return std::nullopt;
        }
        // A closing parenthesis at depth 0 ends the table's list; options after it, such as
        // WITHOUT ROWID, are not items.
        if (end >= tokens.size() || tokens[end].kind == StoredTokenKind::close_paren) break;
        at = end + 1;
    }
    return std::nullopt;
}

std::vector<CheckDef> sqlite_check_constraints(std::string_view create_sql) {
    const std::string code = code_only(create_sql);
    std::vector<CheckDef> checks;
    std::size_t from = 0;
    for (;;) {
        const auto at = find_ascii_blind(code, "CHECK", from);
        if (at == std::string_view::npos) break;
        // Moved on before any of the tests below, so a rejected match is not found again.
        from = at + 5;
        // A letter or digit right before makes it the tail of a longer word such as "precheck".
        if (at > 0 && ascii_alnum(code[at - 1])) continue;
        std::size_t open = at + 5;
        // Comments are blanks in this copy, so one between CHECK and its parenthesis is skipped
        // like white space.
        while (open < code.size()) {
            const auto point = text::code_point_at(code, open);
            if (!text::is_white_space(point.value)) break;
            open += point.length;
        }
        if (open >= code.size() || code[open] != '(') continue;
        // The body comes from the original text, since the copy has lost what stood inside the
        // quotes.
        auto body = paren_body(create_sql, open);
        if (!body) continue;
        CheckDef check;
        check.expression = std::string(text::trim_white_space(*body));
        auto name = check_name(create_sql.substr(0, at));
        // The number counts all checks kept so far, named ones included: an unnamed check after
        // one named "pos" becomes "check_2".
        check.name = name ? std::move(*name) : "check_" + std::to_string(checks.size() + 1);
        checks.push_back(std::move(check));
    }
    return checks;
}

std::optional<std::string> sqlite_index_where_clause(std::string_view create_index_sql) {
    std::size_t last = std::string_view::npos;
    for (std::size_t at = find_ascii_blind(create_index_sql, " WHERE ", 0); at != std::string_view::npos;
         at = find_ascii_blind(create_index_sql, " WHERE ", at + 1))
        last = at;
    if (last == std::string_view::npos) return std::nullopt;
    // The 7 covers the word and the space on either side of it: "... WHERE a > 0" gives "a > 0".
    return std::string(text::trim_white_space(create_index_sql.substr(last + 7)));
}

// Splits the first parenthesised list at its own commas: "CREATE INDEX i ON t(a, lower(b) DESC)"
// gives "a" and "lower(b)".
std::vector<std::string> sqlite_index_parts(std::string_view create_index_sql) {
    const auto tokens = stored_tokens(create_index_sql);
    std::size_t at = 0;
    while (at < tokens.size() && tokens[at].kind != StoredTokenKind::open_paren) ++at;
    std::vector<std::string> parts;
    std::size_t first = at + 1;
    int depth = 0;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        const auto kind = tokens[i].kind;
        if (kind == StoredTokenKind::open_paren) ++depth;
        // This closes an inner pair, as in lower(b), and must not reach the test that ends the
        // list.
        if (kind == StoredTokenKind::close_paren && depth > 0) {
            --depth;
            continue;
        }
        if (depth != 0 || (kind != StoredTokenKind::comma && kind != StoredTokenKind::close_paren)) continue;
        std::size_t last = i;
        // The direction is dropped from the part because the index rows report it separately.
        if (last > first && tokens[last - 1].kind == StoredTokenKind::word &&
            (equals_ascii_blind(tokens[last - 1].value, "ASC") ||
             equals_ascii_blind(tokens[last - 1].value, "DESC")))
            --last;
        // An empty item still takes a place, so that the parts keep lining up with the index's
        // columns.
        parts.push_back(last > first ? std::string(create_index_sql.substr(
                                           tokens[first].start, tokens[last - 1].end - tokens[first].start))
                                     : std::string());
        // The list ends here, so parentheses in a later WHERE condition are not taken for parts.
        if (kind == StoredTokenKind::close_paren) return parts;
        first = i + 1;
    }
    // A list that never closes gives no parts at all, not the ones gathered so far.
    return {};
}

}  // namespace quorv::db
