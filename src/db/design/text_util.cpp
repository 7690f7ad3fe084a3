/*
 * Tests and normalises text for the statement builders: blankness rests on trimming, the full case
 * mappings follow Unicode, and ascii_iequal folds ASCII letters only.
 */
#include "db/design/text_util.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "text/ascii.hpp"
#include "text/lower_case.hpp"

namespace quorv::db::design {

// The result is a view into the caller's text and must not outlive it; text of white space alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && text::ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

bool blank(std::string_view text) {
    return trim(text).empty();
}

bool present_non_blank(const std::optional<std::string>& text) {
    return text && !blank(*text);
}

bool present_non_empty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::string upper_case(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The result can be longer than the input: "ß" becomes "SS".
    s.toUpper(icu::Locale::getRoot());  // full mapping, no language rules
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string lower_case(std::string_view text) {
    return text::lower_case(text);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Folding ASCII letters keeps the length, so different sizes can never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
    return true;
}

}  // namespace quorv::db::design
