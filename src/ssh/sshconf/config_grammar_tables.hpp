// The word tables of the configuration keywords with shared grammars: the accepted words of the
// choice keywords and the algorithm names a configuration line may use.
#pragma once

#include <span>
#include <string_view>

#include "ssh/sshconf/config_reader.hpp"
#include "ssh/sshconf/keywords.hpp"

namespace quorv::ssh::sshconf {

// The (accepted, stored) words of a choice keyword; empty for every other keyword.
std::span<const ChoiceWord> choice_words(Keyword keyword);

// The names an algorithm-list keyword accepts (compared exactly); empty for every other keyword.
std::span<const std::string_view> known_algorithm_names(Keyword keyword);

}  // namespace quorv::ssh::sshconf
