// The SQL lexer: tokens by dialect, DELIMITER and GO lines, dollar quotes, comments, literals and
// one-character Other tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql_lexer.hpp"

namespace sql_lexer_test {

using quorv::db::Engine;
using quorv::db::SqlLexer;
using quorv::db::SqlTokenKind;

// Each token as a short text: w:<word>, (, ), end:<length>, go@<line end>, delim@<line end> or
// o:<the bytes it covers>.
std::vector<std::string> lex(Engine engine, std::string_view text) {
    std::vector<std::string> out;
    // One lexer serves the whole text, since it carries the position and the current delimiter
    // from token to token.
    SqlLexer lexer(text, engine);
    while (auto t = quorv::db::sql_next_token(lexer)) {
        switch (t->kind) {
            case SqlTokenKind::word:
                out.push_back("w:" + t->word);
                break;
            case SqlTokenKind::open_paren:
                out.emplace_back("(");
                break;
            case SqlTokenKind::close_paren:
                out.emplace_back(")");
                break;
            case SqlTokenKind::statement_end:
                // The length follows the delimiter in force: 1 for a semicolon, 2 after a
                // DELIMITER // line.
                out.push_back("end:" + std::to_string(t->terminator_length));
                break;
            case SqlTokenKind::batch_separator:
                // The line end is the offset of the newline itself, or of the end of the text. In
                // "a\ngo\nb" it is 4; a carriage return before the newline is counted in.
                out.push_back("go@" + std::to_string(t->line_end));
                break;
            case SqlTokenKind::delimiter_change:
                out.push_back("delim@" + std::to_string(t->line_end));
                break;
            case SqlTokenKind::other:
                // The token holds only its start here. Its end is the cursor, which stands right
                // behind it until the next token is fetched, so the slice has to be taken now.
                out.push_back("o:" + std::string(text.substr(t->start, lexer.cursor() - t->start)));
                break;
        }
    }
    return out;
}

struct Case {
    Engine engine;
    std::string text;
    std::vector<std::string> tokens;
};

void check(const std::vector<Case>& cases) {
    // EXPECT lets the remaining rows run after a mismatch, so the message has to name the engine
    // and text of the row.
    for (const Case& c : cases)
        EXPECT_EQ(lex(c.engine, c.text), c.tokens)
            << "engine " << static_cast<int>(c.engine) << ": " << c.text;
}

constexpr Engine pg = Engine::postgres;
constexpr Engine my = Engine::mysql;
constexpr Engine maria = Engine::mariadb;
constexpr Engine ms = Engine::mssql;
constexpr Engine lite = Engine::sqlite;

TEST(SqlLexer, WhitespaceAndComments) {
    check({
        {pg, "", {}},
        {pg, " \t\r\n\f \n", {}},
        {pg, "\va", {"o:\v", "w:a"}},  // vertical tab is no white space
        {pg, "SELECT 1 -- note", {"w:select", "o:1"}},
        {pg, "SELECT 1 --note\nx", {"w:select", "o:1", "w:x"}},
        {pg, "SELECT /* open", {"w:select"}},
        {pg, "a /* x */ b /*/ c */ d", {"w:a", "w:b", "w:d"}},
        {pg, "/* a /* b */ c */", {"w:c", "o:*", "o:/"}},  // block comments do not nest
        {pg, "a - - b", {"w:a", "o:-", "o:-", "w:b"}},
        {pg, "# x", {"o:#", "w:x"}},
        {my, "# x\ny", {"w:y"}},
        {maria, "a # x", {"w:a"}},
        {lite, "#temp", {"o:#", "w:temp"}},
    });
}

TEST(SqlLexer, WordsAndOtherCharacters) {
    // Words are ASCII, come out in lower case and cannot start with a digit, so "1a" gives two
    // tokens. A character beyond ASCII is one Other token with its full byte sequence. The letter
    // c is written as \x63 because a plain c after \xAF would be read as a further hex digit of
    // that escape.
    check({
        {pg, "SeLeCt", {"w:select"}},
        {pg, "\xC3\x9Cn\xC3\xAF\x63ode", {"o:\xC3\x9C", "w:n", "o:\xC3\xAF", "w:code"}},
        {pg, "a$b t1_x _a", {"w:a$b", "w:t1_x", "w:_a"}},
        {pg, "1a", {"o:1", "w:a"}},
        {pg, "f(x, y)", {"w:f", "(", "w:x", "o:,", "w:y", ")"}},
        {pg, "\xF0\x9F\x98\x80!", {"o:\xF0\x9F\x98\x80", "o:!"}},
        {pg, "\xFF\xC3", {"o:\xFF", "o:\xC3"}},  // a bad byte and a cut-off sequence, one byte each
        {pg, "a;b", {"w:a", "end:1", "w:b"}},
    });
}

TEST(SqlLexer, QuotedLiteralsAndIdentifiers) {
    // A doubled closing quote stays inside the literal, and an open literal runs to the end of the
    // text. A backslash escapes in MySQL and MariaDB strings, while for PostgreSQL 'a\' is already
    // complete. Square brackets quote for SQL Server; under MySQL the semicolon in [a;b] ends a
    // statement.
    check({
        {pg, "SELECT 'it''s'", {"w:select", "o:'it''s'"}},
        {my, "'it\\'s' x", {"o:'it\\'s'", "w:x"}},
        {my, "'a\\\\' x", {"o:'a\\\\'", "w:x"}},
        {maria, "\"a\\\"b\" x", {"o:\"a\\\"b\"", "w:x"}},
        {pg, "'a\\' b", {"o:'a\\'", "w:b"}},
        {pg, "\"a\"\"b\" c", {"o:\"a\"\"b\"", "w:c"}},
        {pg, "'open; -- ", {"o:'open; -- "}},
        {my, "'ends with \\", {"o:'ends with \\"}},
        {pg, "`a``b` c", {"o:`a``b`", "w:c"}},
        {my, "`a\\` b", {"o:`a\\`", "w:b"}},  // no backslash escapes in backticks
        {ms, "[a;b] c", {"o:[a;b]", "w:c"}},
        {ms, "[a]]b] c", {"o:[a]]b]", "w:c"}},
        {ms, "[open", {"o:[open"}},
        {my, "[a;b]", {"o:[", "w:a", "end:1", "w:b", "o:]"}},
    });
}

TEST(SqlLexer, DollarQuotes) {
    // A body closes only at its own tag: in "$$ a; $x$ $$" the $x$ is plain content, and the
    // semicolons inside end nothing. Without a second dollar sign, or with a dash in the tag, the
    // dollar sign is a token by itself, which keeps parameters such as $1 apart from quotes.
    check({
        {my, "$1", {"o:$", "o:1"}},
        {pg, "$1 + $2", {"o:$", "o:1", "o:+", "o:$", "o:2"}},
        {pg, "$fn$ BEGIN; END $fn$ x", {"o:$fn$ BEGIN; END $fn$", "w:x"}},
        {pg, "$$ a; $x$ $$;", {"o:$$ a; $x$ $$", "end:1"}},
        {pg, "$$ body; more", {"o:$$ body; more"}},
        {pg, "$1$ x $1$;", {"o:$1$ x $1$", "end:1"}},  // a tag may start with a digit
        {pg, "$\xC3\xA9$ x $\xC3\xA9$;", {"o:$\xC3\xA9$ x $\xC3\xA9$", "end:1"}},  // a Unicode letter
        {pg, "$a-b $ x", {"o:$", "w:a", "o:-", "w:b", "o:$", "w:x"}},
        {pg, "$", {"o:$"}},
        {pg, "$a", {"o:$", "w:a"}},
    });
}

TEST(SqlLexer, DelimiterLines) {
    // The command counts only for MySQL and MariaDB, at the start of a line and with a value. Once
    // // is set, a lone semicolon is an Other token. Since $ may be part of a word, "END$$" is one
    // word and the terminator needs a space before it. Inside a string literal the delimiter has
    // no effect.
    check({
        {my, "DELIMITER //\nEND//;", {"delim@12", "w:end", "end:2", "o:;"}},
        {my, "DELIMITER $$\nEND$$", {"delim@12", "w:end$$"}},
        {my, "DELIMITER $$\nEND $$", {"delim@12", "w:end", "end:2"}},
        {maria, "  delimiter ;;  \r\nx;;", {"delim@17", "w:x", "end:2"}},
        {my, "DELIMITER //\nDELIMITER ;\na;", {"delim@12", "delim@24", "w:a", "end:1"}},
        {my, "SELECT 1; DELIMITER ;;", {"w:select", "o:1", "end:1", "w:delimiter", "end:1", "end:1"}},
        {my, "DELIMITER\nx", {"w:delimiter", "w:x"}},
        {my, "DELIMITER   ", {"w:delimiter"}},
        {my, "/* c */ DELIMITER //", {"w:delimiter", "o:/", "o:/"}},
        {my, "DELIMITER --\nx--", {"delim@12", "w:x", "end:2"}},  // the terminator comes before comments
        {my, "DELIMITER //\n'a//b'//", {"delim@12", "o:'a//b'", "end:2"}},
        {pg, "DELIMITER //", {"w:delimiter", "o:/", "o:/"}},
        {ms, "DELIMITER //", {"w:delimiter", "o:/", "o:/"}},
    });
}

TEST(SqlLexer, GoLines) {
    // GO separates batches only when it stands alone on its line, apart from white space and a
    // repeat count. Any other text behind it, even a comment, turns it back into a word. In "--
    // c\nGO" the line comment ends with its own line, so GO starts a fresh one.
    check({
        {ms, "GO", {"go@2"}},
        {ms, "a\ngo\nb", {"w:a", "go@4", "w:b"}},
        {ms, "GO 3\nx", {"go@4", "w:x"}},
        {ms, "  GO  \nx", {"go@6", "w:x"}},
        {ms, "SELECT 1\r\nGO\r\n", {"w:select", "o:1", "go@13"}},
        {ms, "GO -- c", {"w:go"}},
        {ms, "GO x", {"w:go", "w:x"}},
        {ms, "GO 3a", {"w:go", "o:3", "w:a"}},
        {ms, "SELECT 1 GO", {"w:select", "o:1", "w:go"}},
        {ms, "/* a\n */ GO", {"w:go"}},  // a block comment ending on the line clears the line start
        {ms, "-- c\nGO", {"go@7"}},
        {ms, "#temp", {"o:#", "w:temp"}},
        {pg, "GO", {"w:go"}},
    });
}

TEST(SqlLexer, NoneStaysNone) {
    for (std::string_view text : {"", "a", "a -- c", "a /* c", "'open"}) {
        SqlLexer lexer(text, Engine::mysql);
        // The loop consumes the first empty result, so the two calls below are the second and
        // third after the end.
        while (lexer.next()) {
        }
        EXPECT_FALSE(lexer.next()) << text;
        EXPECT_FALSE(lexer.next()) << text;
        // The open comment and the open literal must also leave the cursor at the very end, not at
        // the place where they began.
        EXPECT_EQ(lexer.cursor(), text.size()) << text;
    }
}

TEST(SqlLexer, DelimiterChangeTakesEffectWhenReturned) {
    SqlLexer lexer("DELIMITER $$ \nx", Engine::mysql);
    // Creating the lexer reads nothing ahead: the default still holds before the first token is
    // fetched.
    EXPECT_EQ(lexer.delimiter(), ";");
    auto t = lexer.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, SqlTokenKind::delimiter_change);
    EXPECT_EQ(t->start, 0u);
    // The blank behind $$ is not part of the delimiter, and no further call is needed before it
    // applies.
    EXPECT_EQ(lexer.delimiter(), "$$");
}

}  // namespace sql_lexer_test
