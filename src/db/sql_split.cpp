#include "db/sql_split.hpp"

#include <cstdint>
#include <deque>
#include <optional>

#include "db/sql_lexer.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

namespace {

// The lexer's tokens with a look-ahead: what the splitter peeks at is still handed out in order.
class TokenStream {
  public:
    TokenStream(std::string_view text, Engine engine) : lexer_(text, engine) {}

    std::optional<SqlToken> next() {
        if (ahead_.empty()) return lexer_.next();
        SqlToken t = std::move(ahead_.front());
        ahead_.pop_front();
        return t;
    }

    // The first token still to come that is no statement end, batch separator or delimiter
    // change; none when there is none.
    const SqlToken* peek_past_terminators() {
        for (const SqlToken& t : ahead_)
            if (!terminator(t)) return &t;
        while (auto t = lexer_.next()) {
            ahead_.push_back(std::move(*t));
            if (!terminator(ahead_.back())) return &ahead_.back();
        }
        return nullptr;
    }

  private:
    static bool terminator(const SqlToken& t) noexcept {
        return t.kind == SqlTokenKind::statement_end || t.kind == SqlTokenKind::batch_separator ||
               t.kind == SqlTokenKind::delimiter_change;
    }

    SqlLexer lexer_;
    std::deque<SqlToken> ahead_;
};

// Whether CREATE ... BEGIN ... END bodies keep their semicolons (routines, triggers, events).
bool has_routine_bodies(Engine e) noexcept {
    return is_mysql_family(e) || e == Engine::sqlite;
}

// The statement being read: its first word and whether it is a routine with a body.
struct Piece {
    std::size_t start = 0;
    std::optional<std::string> first_word;
    bool routine = false;
    std::int64_t depth = 0;
};

// Trims the piece and keeps it when it holds a word. Read on its own, a piece starts at a line
// start, so a word that was no line command in the script (DELIMITER after a statement on the same
// line, GO after a no-break space) reads as one here: it still counts as the word it is.
void keep_statement_range(Engine engine, std::string_view script, std::size_t start, std::size_t end,
                          std::vector<StatementRange>& out) {
    const std::string_view piece = script.substr(start, end - start);
    const std::string_view trimmed = text::trim_white_space(piece);
    if (trimmed.empty()) return;
    SqlLexer lexer(trimmed, engine);
    while (auto t = lexer.next()) {
        if (t->kind == SqlTokenKind::word || t->kind == SqlTokenKind::delimiter_change ||
            t->kind == SqlTokenKind::batch_separator) {
            const auto offset = start + static_cast<std::size_t>(trimmed.data() - piece.data());
            out.push_back({offset, offset + trimmed.size()});
            return;
        }
    }
}

void word_step(Engine engine, Piece& piece, const std::string& w, TokenStream& tokens) {
    if (!piece.first_word) piece.first_word = w;
    if (has_routine_bodies(engine) && piece.first_word == "create" && piece.depth == 0) {
        switch (w.size()) {
            case 5:
                if (piece.routine || w == "event") {
                    piece.routine = true;
                    if (w == "begin") piece.depth = 1;
                }
                return;
            case 7:
            case 8:
            case 9:
                if (w == "trigger" || w == "function" || w == "procedure") piece.routine = true;
                return;
            default:
                break;
        }
    }
    if (!piece.routine) return;
    if (w == "begin" || w == "case") {
        ++piece.depth;
    } else if (w == "end") {
        const SqlToken* after = tokens.peek_past_terminators();
        const bool closes_statement = after && after->kind == SqlTokenKind::word &&
                                      (after->word == "if" || after->word == "loop" ||
                                       after->word == "while" || after->word == "repeat");
        if (!closes_statement) --piece.depth;
    }
}

}  // namespace

std::vector<StatementRange> split_sql_statements(Engine engine, std::string_view script) {
    std::vector<StatementRange> out;
    TokenStream tokens(script, engine);
    Piece piece;
    const auto end_piece = [&](std::size_t at, std::size_t next_start) {
        keep_statement_range(engine, script, piece.start, at, out);
        piece = Piece{};
        piece.start = next_start;
    };
    while (auto t = tokens.next()) {
        switch (t->kind) {
            case SqlTokenKind::batch_separator:
            case SqlTokenKind::delimiter_change:
                end_piece(t->start, t->line_end);
                break;
            case SqlTokenKind::statement_end:
                if (engine != Engine::mssql && piece.depth <= 0)
                    end_piece(t->start, t->start + t->terminator_length);
                break;
            case SqlTokenKind::word:
                if (engine != Engine::mssql) word_step(engine, piece, t->word, tokens);
                break;
            default:
                break;
        }
    }
    keep_statement_range(engine, script, piece.start, script.size(), out);
    return out;
}

std::vector<std::string> split_sql_script(Engine engine, std::string_view script) {
    std::vector<std::string> out;
    for (const StatementRange& r : split_sql_statements(engine, script))
        out.emplace_back(script.substr(r.start, r.end - r.start));
    return out;
}

}  // namespace quorv::db
