/*
 * Turns pattern text into RE2 objects and searches with them. Both compile functions go through
 * the rewrite of white-space escapes, so a pattern means the same whichever one builds it. They
 * differ in how they fail: one returns null to its caller, the other ends the process.
 */
#include "mcp/patterns.hpp"

#include <cstdio>
#include <cstdlib>

namespace quorv::mcp {

namespace {
// Unicode white space: ASCII's \t \n \f \r and space, vertical tab, NEL and the separators.
constexpr std::string_view kSpaceMembers = R"(\s\x{0B}\x{85}\p{Z})";
}  // namespace

std::string unicode_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 32);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // An escape is consumed as a pair, so "\[" opens no class, "\]" closes none, and the "s"
        // after an escaped backslash stays a letter. A lone backslash at the end is copied as it
        // is.
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            ++i;
            if (next == 's') {
                // Inside a class only the members are added, since the brackets are already there:
                // "[\s,]" becomes "[\s\x{0B}\x{85}\p{Z},]", and "a\s" becomes
                // "a[\s\x{0B}\x{85}\p{Z}]".
                if (in_class) {
                    out += kSpaceMembers;
                } else {
                    out += '[';
                    out += kSpaceMembers;
                    out += ']';
                }
                continue;
            }
            if (next == 'S' && !in_class) {
                out += "[^";
                out += kSpaceMembers;
                out += ']';
                continue;
            }
            out += c;
            out += next;
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A leading "^" and a leading "]" belong to the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            // In "[]\s]" the first "]" is a member; taken as the end, it would make "\s" get
            // brackets of its own inside the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        }
        if (in_class && c == ']') in_class = false;
        out += c;
    }
    return out;
}

std::unique_ptr<RE2> compile_pattern(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    const std::string rewritten = unicode_pattern(pattern);
    auto re = std::make_unique<RE2>(rewritten, options);
    if (!re->ok()) return nullptr;
    return re;
}

std::unique_ptr<RE2> compile_builtin(std::string_view pattern, const char* defect) {
    auto re = compile_pattern(pattern);
    if (!re) {
        std::fputs(defect, stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    return re;
}

bool found_in(const RE2& re, std::string_view text) {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace quorv::mcp
