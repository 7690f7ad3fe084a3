#include "ssh/sshconf/config_lex.hpp"

namespace quorv::ssh::sshconf {

std::optional<LexedLine> lex_config_line(std::string_view) {
    return std::nullopt;
}

Result<std::vector<std::string>> split_config_args(std::string_view, bool) {
    return std::vector<std::string>{};
}

std::variant<Keyword, KeywordClass> lookup_config_keyword(std::string_view) {
    return KeywordClass::unknown;
}

}  // namespace quorv::ssh::sshconf
