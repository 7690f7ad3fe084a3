/*
 * Reads the text left to right with one cursor and gives out a token per call of next(), which
 * skips white space and comments itself and hands words, quoted text and dollar quotes to the
 * helpers. The helpers for quoted text only compute an end offset, while word_or_line_command
 * moves the cursor itself. Two pieces of state carry over between calls: the current delimiter,
 * and whether only blanks have been seen since the last line feed. Tokens must therefore be taken
 * in order, since a delimiter line changes how the text after it is cut.
 */
#include "db/sql_lexer.hpp"

#include <unicode/uchar.h>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

constexpr bool ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
// A dollar sign stays inside a word, so in a name like a$b$c it does not start a dollar quote.
constexpr bool word_continues(char c) noexcept {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
}

// A letter or a digit in the Unicode sense (alphabetic, or a number of any kind), or _.
bool tag_character(char32_t c) noexcept {
    if (c == U'_') return true;
    if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// True for an empty text too, which is how a bare GO passes as well as GO 5.
bool only_ascii_digits(std::string_view s) noexcept {
    for (char c : s)
        if (!ascii_digit(c)) return false;
    return true;
}

SqlToken token(std::size_t start, SqlTokenKind kind) {
    SqlToken t;
    t.start = start;
    t.kind = kind;
    return t;
}

}  // namespace

// `pos` is the byte after the opening quote; the result is the offset just past the closing one,
// or the end of the text. With backslash escapes on, 'a\'b' is one literal.
std::size_t SqlLexer::skip_quoted(std::size_t pos, char quote, bool backslash_escapes) const noexcept {
    const std::size_t size = text_.size();
    while (pos < size) {
        const char b = text_[pos];
        if (backslash_escapes && b == '\\') {
            // A backslash as the last byte would step past the end, so the position is held at the
            // size.
            pos = pos + 2 < size ? pos + 2 : size;
        } else if (b == quote) {
            // A doubled quote stands for one quote inside the literal: 'it''s' goes on after the
            // pair and ends at the last quote.
            if (pos + 1 < size && text_[pos + 1] == quote) {
                pos += 2;
            } else {
                return pos + 1;
            }
        } else {
            ++pos;
        }
    }
    return size;
}

// `pos` is at a dollar sign. The end of the dollar-quoted body that starts there (the end of the
// text when it is not closed), or none when no valid tag follows.
std::optional<std::size_t> SqlLexer::dollar_quote_end(std::size_t pos) const noexcept {
    std::size_t at = pos + 1;
    while (at < text_.size() && text_[at] != '$') {
        const auto c = text::well_formed_code_point_at(text_, at);
        if (!c || !tag_character(c->value)) return std::nullopt;
        at += c->length;
    }
    if (at >= text_.size()) return std::nullopt;
    // The opening includes both dollar signs, and the body ends only at the same text. For $$a$$
    // at 0 the opening is two bytes, the closing is found at 3 and the result is 5; a $$ inside a
    // $f$ body does not end it.
    const std::string_view opening = text_.substr(pos, at + 1 - pos);
    const std::size_t closing = text_.find(opening, at + 1);
    if (closing == std::string_view::npos) return text_.size();
    return closing + opening.size();
}

SqlToken SqlLexer::word_or_line_command(std::size_t start, bool line_start) {
    std::size_t end = start + 1;
    while (end < text_.size() && word_continues(text_[end])) ++end;
    // Set before the line checks, so a line that proves to be no command is still passed as a
    // plain word.
    cursor_ = end;
    SqlToken t = token(start, SqlTokenKind::word);
    t.word = text::ascii_lower(text_.substr(start, end - start));
    if (!line_start) return t;
    const bool delimiter_line = is_mysql_family(dialect_) && t.word == "delimiter";
    const bool go_line = dialect_ == Engine::mssql && t.word == "go";
    if (!delimiter_line && !go_line) return t;

    std::size_t line_end = text_.find('\n', end);
    if (line_end == std::string_view::npos) line_end = text_.size();
    const std::string_view rest = text::trim_white_space(text_.substr(end, line_end - end));
    // A DELIMITER line without a value stays a word. An empty delimiter would match at every
    // position with length 0, and next() would stop advancing.
    if (delimiter_line && !rest.empty()) {
        delimiter_ = rest;
        // The cursor stops on the line feed, not after it, so that next() sees it and marks a new
        // line.
        cursor_ = line_end;
        SqlToken change = token(start, SqlTokenKind::delimiter_change);
        change.line_end = line_end;
        return change;
    }
    // GO followed by anything but digits, as in "go fast", is an ordinary word.
    if (go_line && only_ascii_digits(rest)) {
        cursor_ = line_end;
        SqlToken separator = token(start, SqlTokenKind::batch_separator);
        separator.line_end = line_end;
        return separator;
    }
    return t;
}

// Each pass of the loop either returns or has skipped a comment and starts again with the white
// space after it.
std::optional<SqlToken> SqlLexer::next() {
    const std::size_t size = text_.size();
    const bool mysql = is_mysql_family(dialect_);
    for (;;) {
        while (cursor_ < size) {
            const char b = text_[cursor_];
            if (b == '\n') {
                at_line_start_ = true;
            } else if (b != ' ' && b != '\t' && b != '\f' && b != '\r') {
                break;
            }
            ++cursor_;
        }
        if (cursor_ >= size) return std::nullopt;

        // Read and cleared before anything is recognised, so a token or a comment earlier on the
        // line rules out a line command: in "SELECT 1 GO" the GO is a word.
        const bool line_start = at_line_start_;
        at_line_start_ = false;
        const std::size_t start = cursor_;
        const char c = text_[start];
        const bool has_next = start + 1 < size;
        const char n = has_next ? text_[start + 1] : '\0';

        // Tested ahead of comments and single characters, so a delimiter such as // or $$ at the
        // start of a token is not read as something else.
        if (mysql && delimiter_ != ";" && text_.substr(start).starts_with(delimiter_)) {
            cursor_ = start + delimiter_.size();
            SqlToken end = token(start, SqlTokenKind::statement_end);
            end.terminator_length = delimiter_.size();
            return end;
        }
        if ((c == '-' && has_next && n == '-') || (mysql && c == '#')) {
            const std::size_t line_feed = text_.find('\n', start);
            if (line_feed == std::string_view::npos) {
                cursor_ = size;
                return std::nullopt;
            }
            // Left on the line feed so the next pass sets the line-start flag; otherwise a GO
            // below a comment line would be missed.
            cursor_ = line_feed;
            continue;
        }
        if (c == '/' && has_next && n == '*') {
            const std::size_t close = text_.find("*/", start + 2);
            if (close == std::string_view::npos) {
                cursor_ = size;
                return std::nullopt;
            }
            cursor_ = close + 2;
            continue;
        }

        switch (c) {
            case '(':
                cursor_ = start + 1;
                return token(start, SqlTokenKind::open_paren);
            case ')':
                cursor_ = start + 1;
                return token(start, SqlTokenKind::close_paren);
            case ';':
                cursor_ = start + 1;
                // Under another delimiter a semicolon is plain text, which keeps the statements of
                // a routine body together.
                if (mysql && delimiter_ != ";") return token(start, SqlTokenKind::other);
                {
                    SqlToken end = token(start, SqlTokenKind::statement_end);
                    end.terminator_length = 1;
                    return end;
                }
            case '\'':
            case '"':
                cursor_ = skip_quoted(start + 1, c, mysql);
                return token(start, SqlTokenKind::other);
            case '`':
                cursor_ = skip_quoted(start + 1, '`', false);
                return token(start, SqlTokenKind::other);
            case '[':
                // In SQL Server [a]]b] is one identifier, its closing bracket being escaped by
                // doubling. For the other engines just the bracket is taken and its contents are
                // read as tokens.
                cursor_ = dialect_ == Engine::mssql ? skip_quoted(start + 1, ']', false) : start + 1;
                return token(start, SqlTokenKind::other);
            case '$':
                if (dialect_ == Engine::postgres) {
                    if (auto end = dollar_quote_end(start)) {
                        cursor_ = *end;
                        return token(start, SqlTokenKind::other);
                    }
                }
                // No dollar quote starts here, so one byte is taken and the text after it is read
                // normally.
                cursor_ = start + 1;
                return token(start, SqlTokenKind::other);
            default:
                break;
        }
        if (ascii_letter(c) || c == '_') return word_or_line_command(start, line_start);
        // Moves by a whole code point, so that the next token does not start inside a multi-byte
        // character.
        cursor_ = start + text::code_point_at(text_, start).length;
        return token(start, SqlTokenKind::other);
    }
}

}  // namespace quorv::db
