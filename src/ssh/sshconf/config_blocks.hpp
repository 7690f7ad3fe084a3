// Host and Match blocks: comma-separated pattern lists, the Host rule, every Match criterion.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf {

enum class PatternMatch : std::uint8_t { negative, no_match, positive };

// A comma-separated list of wildcard patterns, "!" negating an entry: negative as soon as a negated
// entry matches, positive when some plain entry matched, else no match. `lower_patterns`
// lower-cases the entries (ASCII) before matching.
PatternMatch match_pattern_csv(std::string_view text, std::string_view patterns, bool lower_patterns);
// The same with the text and the entries lower-cased.
PatternMatch match_host_csv(std::string_view text, std::string_view patterns);

// A Host line: sets `active` from its words.
Status apply_host_line(ConfigReader& reader, std::span<const std::string> words, bool& active,
                       const LineFlags& flags);
// A Match line's result, or its error (the active flag is then left alone by the caller).
Result<bool> eval_match_line(ConfigReader& reader, std::span<const std::string> words);
// The host name the Match criterion "host" compares.
std::string match_target_host(ConfigReader& reader);

}  // namespace quorv::ssh::sshconf
