// The masking passes of the problem report, on ICU regular expressions: Unicode-aware "\w",
// "\d" and "\b", and full case folding for "(?i)".
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "report/report.hpp"

namespace quorv::report {

namespace {

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

bool is_word_char(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
           (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
}

// Every character matches itself: ASCII punctuation and blanks get a backslash.
UnicodeString escape(const UnicodeString& text) {
    UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (c < 0x80 && !u_isalnum(c)) out.append(u'\\');
        out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

std::unique_ptr<RegexPattern> compile(const UnicodeString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    std::unique_ptr<RegexPattern> p(RegexPattern::compile(pattern, parse_error, status));
    if (U_FAILURE(status)) return nullptr;
    return p;
}

// Replaces every match that `accept` takes with `replacement` (inserted literally). A match
// that is refused stays, and the search goes on after it.
template <class Accept>
UnicodeString replace_matches(const RegexPattern& pattern, const UnicodeString& text,
                              const UnicodeString& replacement, Accept accept) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status)) return text;
    UnicodeString out;
    int32_t copied = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t start = m->start(status);
        int32_t end = m->end(status);
        if (!accept(text, start, end)) continue;
        out.append(text, copied, start - copied);
        out.append(replacement);
        copied = end;
    }
    out.append(text, copied, text.length() - copied);
    return out;
}

UnicodeString replace_all(const RegexPattern& pattern, const UnicodeString& text,
                          const UnicodeString& replacement) {
    return replace_matches(pattern, text, replacement,
                           [](const UnicodeString&, int32_t, int32_t) { return true; });
}

std::string replace_chars(std::string s, char from, const char* to) {
    std::string out;
    for (char c : s) {
        if (c == from) {
            out += to;
        } else {
            out += c;
        }
    }
    return out;
}

struct AddressPatterns {
    std::unique_ptr<RegexPattern> email, ipv4, ipv6;
};

const AddressPatterns& address_patterns() {
    // Compiled once, on first use, and shared by every report.
    static const AddressPatterns patterns{
        compile(UNICODE_STRING_SIMPLE("[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)*")),
        compile(UNICODE_STRING_SIMPLE("\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b")),
        compile(UNICODE_STRING_SIMPLE("(?i)(?:[0-9a-f]{0,4}:){2,7}[0-9a-f]{0,4}")),
    };
    return patterns;
}

bool plausible_ipv6(const UnicodeString& text, int32_t start, int32_t end) {
    UnicodeString candidate(text, start, end - start);
    int colons = 0;
    bool hex = false;
    for (int32_t i = 0; i < candidate.length(); ++i) {
        UChar c = candidate.charAt(i);
        colons += c == u':';
        hex = hex || (c < 0x80 && std::isxdigit(static_cast<unsigned char>(c)));
    }
    if (candidate.indexOf(UNICODE_STRING_SIMPLE("::")) < 0 && colons < 4) return false;
    if (!hex) return false;
    if (start > 0 && is_word_char(text.char32At(text.moveIndex32(start, -1)))) return false;
    if (end < text.length() && is_word_char(text.char32At(end))) return false;
    return true;
}

std::string trim(std::string_view s) {
    auto blank = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string redact_report_text(std::string_view text, const std::optional<std::string>& home,
                               const std::vector<Private>& values) {
    UnicodeString work =
        UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));

    if (home && home->size() >= 4) {
        std::string backslashed = replace_chars(*home, '/', "\\");
        const std::string forms[] = {replace_chars(backslashed, '\\', "\\\\"), *home,
                                     replace_chars(*home, '\\', "/"), backslashed};
        for (const auto& form : forms) {
            auto pattern = compile(UNICODE_STRING_SIMPLE("(?i)") + escape(UnicodeString::fromUTF8(form)));
            if (pattern) work = replace_all(*pattern, work, UNICODE_STRING_SIMPLE("~"));
        }
    }

    std::vector<const Private*> named;
    for (const auto& v : values) {
        if (UnicodeString::fromUTF8(trim(v.text)).countChar32() >= 3) named.push_back(&v);
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const Private* a, const Private* b) { return a->text.size() > b->text.size(); });
    for (const Private* v : named) {
        UnicodeString value = UnicodeString::fromUTF8(trim(v->text));
        UnicodeString pattern = UNICODE_STRING_SIMPLE("(?i)");
        if (is_word_char(value.char32At(0))) pattern += UNICODE_STRING_SIMPLE("\\b");
        pattern += escape(value);
        if (is_word_char(value.char32At(value.moveIndex32(value.length(), -1))))
            pattern += UNICODE_STRING_SIMPLE("\\b");
        auto compiled = compile(pattern);
        if (compiled) work = replace_all(*compiled, work, UnicodeString::fromUTF8("[" + v->label + "]"));
    }

    const auto& p = address_patterns();
    if (p.email) work = replace_all(*p.email, work, UNICODE_STRING_SIMPLE("[user]@[host]"));
    if (p.ipv4) work = replace_all(*p.ipv4, work, UNICODE_STRING_SIMPLE("[ip]"));
    if (p.ipv6) work = replace_matches(*p.ipv6, work, UNICODE_STRING_SIMPLE("[ip]"), plausible_ipv6);

    std::string out;
    work.toUTF8String(out);
    return out;
}

}  // namespace quorv::report
