// Small text helpers the statement builders share: white space trimming and blankness, the full
// Unicode upper and lower cases of an action or a method, and byte equality of optional texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::db::design {

// Without the C locale's white space at both ends.
std::string_view trim(std::string_view text);
bool blank(std::string_view text);
// Present and not blank after trimming.
bool present_non_blank(const std::optional<std::string>& text);
// Present and not empty.
bool present_non_empty(const std::optional<std::string>& text);

std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// ASCII letters compared without regard to case, every other byte exactly.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace quorv::db::design
