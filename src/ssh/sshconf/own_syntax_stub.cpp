// Placeholder for the rules of the keywords with their own argument syntax until they are built:
// every such line is refused with a plain sentence, so nothing is stored unchecked.
#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf {

Result<KeywordOutcome> resolve_own_syntax_keyword(ConfigReader&, Keyword keyword, const KeywordLine&) {
    return make_error(std::string(keyword_name(keyword)) + " is not available in this build yet");
}

}  // namespace quorv::ssh::sshconf
