/*
 * Sorts a script's analysed statements into those refused, those to confirm and those free to run.
 * It goes by the risk already attached to each statement and runs nothing itself.
 */
#include "db/store/statement_policy.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace quorv::db {

namespace {

constexpr std::size_t kQuotedCharacters = 60;

// The first `count` characters of `text` (a byte that starts no character counts as one).
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes have the form 10xxxxxx and start no character. For a two-byte é
        // followed by ab and a count of 2, the cut falls at b, so é stays whole.
        if ((byte & 0xC0) == 0x80) continue;
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

bool runs_on_read_only(const Risk& risk) noexcept {
    return std::holds_alternative<risk::Read>(risk) || std::holds_alternative<risk::Session>(risk);
}

}  // namespace

Result<std::vector<AnalyzedStatement>> check_statement_policy(
    const DbConnection& connection, const std::vector<AnalyzedStatement>& statements, bool confirmed) {
    if (connection.readOnly) {
        // This comes before the look at confirmed, so a confirmation cannot lift the refusal. One
        // refused statement rejects the whole script.
        for (const AnalyzedStatement& s : statements) {
            if (runs_on_read_only(s.risk)) continue;
            std::string message = "This connection is read-only, so \"";
            message += first_characters(s.sql, kQuotedCharacters);
            message += "\xE2\x80\xA6\" was not run";
            return make_error(Errc::refused, std::move(message));
        }
    }
    std::vector<AnalyzedStatement> to_confirm;
    if (confirmed) return to_confirm;
    for (const AnalyzedStatement& s : statements) {
        const bool danger = std::holds_alternative<risk::Danger>(s.risk);
        const bool write = std::holds_alternative<risk::Write>(s.risk);
        if (danger || (connection.production && write)) to_confirm.push_back(s);
    }
    return to_confirm;
}

}  // namespace quorv::db
