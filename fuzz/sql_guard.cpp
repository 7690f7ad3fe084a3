// libFuzzer target: the SQL lexer, the statement splitter and the risk guard over arbitrary text.
// The first byte picks the engine (the digits 0 to 5 name them in order), the rest is the script.
// Tokens move forward and stay inside the text; statement ranges are ordered,
// disjoint, non-empty and trimmed; script positions grow and never exceed the byte offsets; a plain
// read is rated read.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "db/script_analysis.hpp"
#include "db/sql_lexer.hpp"
#include "db/sql_risk.hpp"
#include "db/sql_split.hpp"

using namespace quorv::db;

namespace {

bool ascii_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void check_tokens(std::string_view text, Engine engine) {
    SqlLexer lexer(text, engine);
    std::size_t last_cursor = 0;
    bool first = true;
    std::size_t last_start = 0;
    while (auto t = lexer.next()) {
        if (!first && t->start <= last_start) __builtin_trap();
        if (t->start >= text.size() || lexer.cursor() <= t->start || lexer.cursor() > text.size())
            __builtin_trap();
        if (lexer.cursor() < last_cursor) __builtin_trap();
        if ((t->kind == SqlTokenKind::batch_separator || t->kind == SqlTokenKind::delimiter_change) &&
            t->line_end != lexer.cursor())
            __builtin_trap();
        if (t->kind == SqlTokenKind::word && t->word.empty()) __builtin_trap();
        first = false;
        last_start = t->start;
        last_cursor = lexer.cursor();
    }
    if (lexer.next()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr Engine engines[] = {Engine::postgres, Engine::mysql, Engine::mariadb,
                                  Engine::sqlite,   Engine::mssql, Engine::redis};
    const Engine engine = engines[data[0] % std::size(engines)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_tokens(text, engine);
    std::size_t previous_end = 0;
    for (const StatementRange& r : split_sql_statements(engine, text)) {
        if (r.start < previous_end || r.end <= r.start || r.end > text.size()) __builtin_trap();
        if (ascii_blank(text[r.start]) || ascii_blank(text[r.end - 1])) __builtin_trap();
        previous_end = r.end;
    }
    std::uint64_t previous_to = 0;
    for (const AnalyzedStatement& s : classify_script(engine, text)) {
        if (s.from < previous_to || s.to <= s.from || s.to > text.size()) __builtin_trap();
        previous_to = s.to;
    }
    // A statement that may be stopped at its row cap is always one the guard rates read.
    const Risk risk = classify_sql(engine, text);
    if (is_plain_read(engine, text) && !is_read(risk)) __builtin_trap();
    return 0;
}
