#include "text/lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorv::text {

std::string lower_case(std::string_view text) {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());  // full mapping, final sigma included; no language rules
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace quorv::text
