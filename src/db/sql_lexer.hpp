// The SQL lexer: cuts a script into the coarse tokens that the statement splitter and the risk
// classifier need (words, parentheses, statement ends, batch separators, delimiter changes) and
// steps over everything that could hide them: comments, string literals, quoted identifiers and
// dollar-quoted bodies. The rules follow the engine's dialect. It never fails: unterminated input
// gives tokens that run to the end of the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "db/engine.hpp"

namespace quorv::db {

enum class SqlTokenKind {
    word,              // letters, digits, _ and $, starting with a letter or _
    open_paren,        // (
    close_paren,       // )
    statement_end,     // ; or the current delimiter
    batch_separator,   // a GO line (SQL Server)
    delimiter_change,  // a DELIMITER line (MySQL family)
    other,             // any other character, a literal, a quoted identifier, a dollar-quoted body
};

struct SqlToken {
    // Byte offset into the text where the token starts.
    std::size_t start = 0;
    SqlTokenKind kind = SqlTokenKind::other;
    // word: its text with A-Z turned to a-z.
    std::string word;
    // statement_end: the byte length of the terminator.
    std::size_t terminator_length = 0;
    // batch_separator, delimiter_change: the offset of the end of its line (the next line feed,
    // not included, or the end of the text).
    std::size_t line_end = 0;
};

// The cursor over one text, which it borrows: the text must outlive the lexer.
class SqlLexer {
  public:
    SqlLexer(std::string_view text, Engine dialect) : text_(text), dialect_(dialect) {}

    // The next token, the cursor moved past it; none at the end of the text (and on every call
    // after that). A delimiter change has taken effect when its token is returned.
    std::optional<SqlToken> next();

    std::size_t cursor() const noexcept { return cursor_; }
    std::string_view delimiter() const noexcept { return delimiter_; }

  private:
    std::size_t skip_quoted(std::size_t pos, char quote, bool backslash_escapes) const noexcept;
    std::optional<std::size_t> dollar_quote_end(std::size_t pos) const noexcept;
    SqlToken word_or_line_command(std::size_t start, bool line_start);

    std::string_view text_;
    Engine dialect_;
    std::size_t cursor_ = 0;
    std::string delimiter_ = ";";
    bool at_line_start_ = true;
};

inline std::optional<SqlToken> sql_next_token(SqlLexer& lexer) {
    return lexer.next();
}

}  // namespace quorv::db
