// The masking passes of the problem report, on RE2 (linear time, whatever the log holds).
// RE2's own "\w", "\d" and "\b" are ASCII only, so the patterns spell the Unicode classes out
// and word boundaries are checked here, the way the report has always seen them: a word
// character is a letter (alphabetic), mark, decimal digit or connector punctuation, or a
// zero-width (non-)joiner; combining marks and format characters belong to the character
// before them.
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "report/report.hpp"
#include "text/utf8.hpp"

namespace quorv::report {

namespace {

// The members of the word class, for use inside brackets. Alphabetic is the letters, the
// letter numbers and the marks, plus the circled and squared Latin letters.
constexpr std::string_view kWordMembers =
    "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}"
    "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

std::unique_ptr<RE2> compile(const std::string& pattern, bool case_folded = false) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!case_folded);
    auto re = std::make_unique<RE2>(pattern, options);
    if (!re->ok()) return nullptr;
    return re;
}

struct CharClasses {
    std::unique_ptr<RE2> word;
    std::unique_ptr<RE2> attached;  // combining marks and format characters
};

const CharClasses& char_classes() {
    static const CharClasses classes{
        compile("[" + std::string(kWordMembers) + "]"),
        compile("[\\p{Mn}\\p{Me}\\p{Cf}\\x{FF9E}\\x{FF9F}]"),
    };
    return classes;
}

bool in_class(const RE2& re, std::string_view text, std::size_t pos, std::size_t length) {
    const std::string_view c = text.substr(pos, length);
    return RE2::FullMatch(re2::StringPiece(c.data(), c.size()), re);
}

bool is_word_at(std::string_view text, std::size_t pos) {
    return in_class(*char_classes().word, text, pos, text::code_point_at(text, pos).length);
}

bool is_attached_at(std::string_view text, std::size_t pos) {
    return in_class(*char_classes().attached, text, pos, text::code_point_at(text, pos).length);
}

// The start of the character that ends right before `pos` (> 0).
std::size_t previous_start(std::string_view text, std::size_t pos) {
    std::size_t p = pos - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && pos - p < 4) --p;
    return p;
}

std::size_t next_start(std::string_view text, std::size_t pos) {
    return pos + std::max<std::size_t>(1, text::code_point_at(text, pos).length);
}

// A word boundary at `pos`: never in front of a combining mark or format character; otherwise
// where a word character meets a non-word one (or an end of the text), looking back past
// combining marks and format characters.
bool word_boundary(std::string_view text, std::size_t pos) {
    bool here = false;
    if (pos < text.size()) {
        if (is_attached_at(text, pos)) return false;
        here = is_word_at(text, pos);
    }
    bool before = false;
    for (std::size_t p = pos; p > 0;) {
        p = previous_start(text, p);
        if (!is_attached_at(text, p)) {
            before = is_word_at(text, p);
            break;
        }
    }
    return here != before;
}

// Replaces every match that `accept` takes with `replacement` (inserted literally). After a
// refused match the search goes on at the next character (`retry_inside`, as a pattern with
// its own boundaries would) or after the match.
template <class Accept>
std::string replace_matches(const RE2& pattern, std::string_view text, std::string_view replacement,
                            bool retry_inside, Accept accept) {
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        re2::StringPiece match;
        if (!pattern.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED,
                           &match, 1))
            break;
        const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
        const std::size_t end = start + match.size();
        if (!accept(text, start, end)) {
            pos = retry_inside || end == start ? next_start(text, start) : end;
            continue;
        }
        out.append(text.substr(copied, start - copied));
        out.append(replacement);
        copied = end;
        pos = end == start ? next_start(text, end) : end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string replace_all(const RE2& pattern, std::string_view text, std::string_view replacement) {
    return replace_matches(pattern, text, replacement, false,
                           [](std::string_view, std::size_t, std::size_t) { return true; });
}

std::string replace_chars(const std::string& s, char from, const char* to) {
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
    std::unique_ptr<RE2> email, ipv4, ipv6;
};

const AddressPatterns& address_patterns() {
    // Compiled once, on first use, and shared by every report.
    static const AddressPatterns patterns{
        compile("[" + std::string(kWordMembers) + ".+\\-]+@[" + std::string(kWordMembers) + "\\-]+(?:\\.[" +
                std::string(kWordMembers) + "\\-]+)*"),
        compile("(?:\\p{Nd}{1,3}\\.){3}\\p{Nd}{1,3}"),
        compile("(?:[0-9a-f]{0,4}:){2,7}[0-9a-f]{0,4}", true),
    };
    return patterns;
}

bool plausible_ipv6(std::string_view text, std::size_t start, std::size_t end) {
    std::string_view candidate = text.substr(start, end - start);
    int colons = 0;
    bool hex = false;
    for (char c : candidate) {
        colons += c == ':';
        hex = hex || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (candidate.find("::") == std::string_view::npos && colons < 4) return false;
    if (!hex) return false;
    if (start > 0 && is_word_at(text, previous_start(text, start))) return false;
    if (end < text.size() && is_word_at(text, end)) return false;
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

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); pos = next_start(s, pos)) ++n;
    return n;
}

// The text as valid UTF-8: each ill-formed part becomes U+FFFD.
std::string valid_utf8(std::string_view text) {
    std::vector<std::uint8_t> pending;
    std::string out =
        text::decode_utf8_chunk(pending, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!pending.empty()) out += "\xEF\xBF\xBD";
    return out;
}

}  // namespace

std::string redact_report_text(std::string_view text, const std::optional<std::string>& home,
                               const std::vector<Private>& values) {
    std::string work = valid_utf8(text);

    if (home && home->size() >= 4) {
        std::string backslashed = replace_chars(*home, '/', "\\");
        const std::string forms[] = {replace_chars(backslashed, '\\', "\\\\"), *home,
                                     replace_chars(*home, '\\', "/"), backslashed};
        for (const auto& form : forms) {
            auto pattern = compile(RE2::QuoteMeta(valid_utf8(form)), true);
            if (pattern) work = replace_all(*pattern, work, "~");
        }
    }

    std::vector<const Private*> named;
    for (const auto& v : values) {
        if (count_chars(valid_utf8(trim(v.text))) >= 3) named.push_back(&v);
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const Private* a, const Private* b) { return a->text.size() > b->text.size(); });
    for (const Private* v : named) {
        const std::string value = valid_utf8(trim(v->text));
        const bool starts_word = is_word_at(value, 0);
        const bool ends_word = is_word_at(value, previous_start(value, value.size()));
        auto pattern = compile(RE2::QuoteMeta(value), true);
        if (!pattern) continue;
        work = replace_matches(*pattern, work, "[" + v->label + "]", true,
                               [&](std::string_view t, std::size_t start, std::size_t end) {
                                   return (!starts_word || word_boundary(t, start)) &&
                                          (!ends_word || word_boundary(t, end));
                               });
    }

    const auto& p = address_patterns();
    if (p.email) work = replace_all(*p.email, work, "[user]@[host]");
    if (p.ipv4) {
        work = replace_matches(*p.ipv4, work, "[ip]", true,
                               [](std::string_view t, std::size_t start, std::size_t end) {
                                   return word_boundary(t, start) && word_boundary(t, end);
                               });
    }
    if (p.ipv6) work = replace_matches(*p.ipv6, work, "[ip]", false, plausible_ipv6);
    return work;
}

}  // namespace quorv::report
