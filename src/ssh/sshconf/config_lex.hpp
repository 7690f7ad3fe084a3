// The lexical form of OpenSSH configuration lines: keyword and rest, the words of the arguments,
// and the keyword lookup with its old aliases and retired keywords.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {

// A line's keyword as written and the rest after the separator (possibly empty).
struct LexedLine {
    std::string_view keyword;
    std::string_view rest;

    bool operator==(const LexedLine&) const = default;
};

// None for a blank or comment line.
std::optional<LexedLine> lex_config_line(std::string_view line);

// The words of an argument text (quotes and backslashes as ssh reads them); "invalid quotes" when a
// quote is not closed. `stop_at_comment`: a word starting with "#" ends the list.
Result<std::vector<std::string>> split_config_args(std::string_view text, bool stop_at_comment = true);

enum class KeywordClass : std::uint8_t { ignored, deprecated, unsupported, unknown };

// The keyword of a written name (aliases included, ASCII case ignored), or its class.
std::variant<Keyword, KeywordClass> lookup_config_keyword(std::string_view keyword);

}  // namespace quorv::ssh::sshconf
