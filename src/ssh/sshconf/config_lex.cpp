/*
 * Turns one configuration line into a keyword and its argument text, splits such text into words,
 * and maps a keyword's spelling to its meaning. The three steps share no changing state and can be
 * called separately. The lexed line holds views into the caller's text, which must outlive it,
 * while the split words are copies.
 */
#include "ssh/sshconf/config_lex.hpp"
#include "text/ascii.hpp"

#include <array>
#include <utility>

namespace quorv::ssh::sshconf {

namespace {

bool is_one_of(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// `result` is either the current keyword that an old name stands for or the class that says how to
// treat a retired one. Names must be lower case, because the lookup compares them with lowered
// text.
struct FixedName {
    std::string_view name;
    std::variant<Keyword, KeywordClass> result;
};

// Retired keywords and old spellings, matched before the keyword table.
const std::array<FixedName, 25>& fixed_names() {
    // The array size must equal the number of rows: a missing row would leave an entry with an
    // empty name, which an empty keyword would match.
    static const std::array<FixedName, 25> table{{
        {"protocol", KeywordClass::ignored},
        {"cipher", KeywordClass::deprecated},
        {"usersh", KeywordClass::deprecated},
        {"useroaming", KeywordClass::deprecated},
        {"fallbacktorsh", KeywordClass::deprecated},
        {"useprivilegedport", KeywordClass::deprecated},
        {"rhostsauthentication", KeywordClass::deprecated},
        {"userknownhostsfile2", KeywordClass::deprecated},
        {"globalknownhostsfile2", KeywordClass::deprecated},
        {"afstokenpassing", KeywordClass::unsupported},
        {"compressionlevel", KeywordClass::unsupported},
        {"rsaauthentication", KeywordClass::unsupported},
        {"kerberostgtpassing", KeywordClass::unsupported},
        {"kerberosauthentication", KeywordClass::unsupported},
        {"rhostsrsaauthentication", KeywordClass::unsupported},
        {"keepalive", Keyword::TCPKeepAlive},
        {"identityfile2", Keyword::IdentityFile},
        {"smartcarddevice", Keyword::PKCS11Provider},
        {"tisauthentication", Keyword::KbdInteractiveAuthentication},
        {"skeyauthentication", Keyword::KbdInteractiveAuthentication},
        {"challengeresponseauthentication", Keyword::KbdInteractiveAuthentication},
        {"dsaauthentication", Keyword::PubkeyAuthentication},
        {"hostbasedkeytypes", Keyword::HostbasedAcceptedAlgorithms},
        {"protocolkeepalives", Keyword::ServerAliveInterval},
        {"pubkeyacceptedkeytypes", Keyword::PubkeyAcceptedAlgorithms},
    }};
    return table;
}

}  // namespace

// Returns none for blank lines and comments.
std::optional<LexedLine> lex_config_line(std::string_view line) {
    while (!line.empty() && is_one_of(line.back(), " \t\n\f\r")) line.remove_suffix(1);
    std::size_t i = 0;
    while (i < line.size() && is_one_of(line[i], " \t\r\n")) ++i;
    if (i == line.size()) return std::nullopt;
    std::string_view keyword;
    std::size_t after = 0;
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        // Without a closing quote the whole rest is the keyword and there are no arguments: "Port
        // 22 after an opening quote gives the keyword "Port 22".
        if (close == std::string_view::npos) return LexedLine{line.substr(i + 1), {}};
        keyword = line.substr(i + 1, close - i - 1);
        after = close + 1;
    } else {
        // Tested only for an unquoted start, so a quoted keyword may begin with "#".
        if (line[i] == '#') return std::nullopt;
        std::size_t end = i;
        while (end < line.size() && !is_one_of(line[end], " \t\r\n\"=")) ++end;
        keyword = line.substr(i, end - i);
        after = end;
    }
    while (after < line.size() && is_one_of(line[after], " \t\r\n")) ++after;
    // Skips one equals sign at most: "Port = 22" gives "22", but "Port ==22" gives "=22".
    if (after < line.size() && line[after] == '=') {
        ++after;
        while (after < line.size() && is_one_of(line[after], " \t\r\n")) ++after;
    }
    return LexedLine{keyword, line.substr(after)};
}

Result<std::vector<std::string>> split_config_args(std::string_view text, bool stop_at_comment) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == n) break;
        // A "#" starts a comment only at the start of a word: "a #b" gives "a", while "a#b" stays
        // one word.
        if (stop_at_comment && text[i] == '#') break;
        std::string word;
        char quote = 0;
        while (i < n) {
            const char c = text[i];
            // Runs before the quote handling, so an escaped quote does not close a quoted part. A
            // backslash before any other character is kept, as in "C:\dir".
            if (c == '\\' && i + 1 < n) {
                const char next = text[i + 1];
                if (next == '"' || next == '\'' || next == '\\' || (next == ' ' && quote == 0)) {
                    word.push_back(next);
                    i += 2;
                    continue;
                }
            }
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                } else {
                    word.push_back(c);
                }
                ++i;
                continue;
            }
            if (c == ' ' || c == '\t') break;
            // Quotes may open inside a word and do not end it: a"b c"d becomes "ab cd", and an
            // empty pair yields an empty word.
            if (c == '"' || c == '\'') {
                quote = c;
            } else {
                word.push_back(c);
            }
            ++i;
        }
        // Discards the words already split.
        if (quote != 0) return make_error("invalid quotes");
        words.push_back(std::move(word));
    }
    return words;
}

// Old names win over the keyword table: "KeepAlive" gives TCPKeepAlive.
std::variant<Keyword, KeywordClass> lookup_config_keyword(std::string_view keyword) {
    const std::string lower = text::ascii_lower(keyword);
    for (const FixedName& fixed : fixed_names()) {
        if (fixed.name == lower) return fixed.result;
    }
    if (const auto found = find_keyword(keyword)) return *found;
    return KeywordClass::unknown;
}

}  // namespace quorv::ssh::sshconf
