// Keywords that take a list of words: domain names, CNAME rules, channel timeouts, permitted
// remote-open targets and environment variables.
#include <algorithm>

#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/own_syntax.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf::own_syntax {
namespace {

// Copies the words for options that are stored just as written, once their checks have passed.
std::vector<std::string> all_words(const KeywordLine& line) {
    return {line.words.begin(), line.words.end()};
}

}  // namespace

Outcome canonical_domains(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("no CanonicalDomains specified");
    std::vector<std::string> names;
    // The first bad word fails the whole line, and since storing comes last, nothing of that line
    // is kept.
    for (const std::string& word : line.words) {
        // Tested for each word, so "none" is refused in any position beside others; alone it goes
        // through the domain check like a name.
        if (is_none(word) && line.words.size() > 1)
            return must_appear_alone(Keyword::CanonicalDomains, "none");
        QUORV_TRY(std::string name, check_domain_name(word));
        // What is kept is the name the check returns, not the word as written.
        names.push_back(std::move(name));
    }
    return store_option(reader, Keyword::CanonicalDomains, std::move(names), line.source, line.active);
}

Outcome canonicalize_permitted_cnames(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("no CanonicalizePermittedCNAMEs specified");
    std::vector<std::string> rules;
    for (const std::string& word : line.words) {
        // Unlike "none", "*" may stand beside other rules.
        if (word == "*") {
            rules.emplace_back("*");
            continue;
        }
        if (is_none(word)) {
            if (line.words.size() > 1) return must_appear_alone(Keyword::CanonicalizePermittedCNAMEs, "none");
            // "None" and "NONE" are stored in this one spelling, so readers of the option need not
            // ignore case.
            rules.emplace_back("none");
            continue;
        }
        // "source:target", each a list of patterns; the source may be empty.
        const std::size_t colon = word.find(':');
        // ":*.example.net" passes, while "a.example.com:" has no target and "a.example.com" no
        // colon, so both fail.
        if (colon == std::string::npos || colon + 1 == word.size()) {
            return line_error("Invalid permitted CNAME \"" + word + "\"");
        }
        rules.push_back(text::ascii_lower(word));
    }
    return store_option(reader, Keyword::CanonicalizePermittedCNAMEs, std::move(rules), line.source,
                        line.active);
}

Outcome channel_timeout(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("no ChannelTimeout specified");
    for (const std::string& word : line.words) {
        if (is_none(word)) {
            if (line.words.size() > 1) return must_appear_alone(Keyword::ChannelTimeout, "none");
            continue;
        }
        const std::size_t eq = word.find('=');
        // Splits at the first "=": "=5m" has nothing before it and "session" has no timeout, so
        // both fail. The parsed time serves only as a check; the option keeps the text.
        if (eq == std::string::npos || eq == 0 || !parse_time_value(std::string_view(word).substr(eq + 1))) {
            return line_error("invalid channel timeout " + word);
        }
    }
    return store_option(reader, Keyword::ChannelTimeout, all_words(line), line.source, line.active);
}

Outcome permit_remote_open(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("missing PermitRemoteOpen specification");
    for (const std::string& word : line.words) {
        if (equals_ignoring_ascii_case(word, "any") || is_none(word)) {
            // Passes the word on as written, so the message shows the user's own "ANY" or "None".
            if (line.words.size() > 1) return must_appear_alone(Keyword::PermitRemoteOpen, word);
            continue;
        }
        const std::optional<HostPort> parts = split_host_port(word);
        if (!parts) return line_error("missing host in PermitRemoteOpen");
        // "*" skips the number check; any other port must parse and be from 1 to 65535.
        if (parts->port != "*") {
            const std::optional<std::uint16_t> port = parse_port(parts->port);
            if (!port || *port == 0) return line_error("bad port number in PermitRemoteOpen");
        }
    }
    return store_option(reader, Keyword::PermitRemoteOpen, all_words(line), line.source, line.active);
}

Outcome send_env(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("no SendEnv specified");
    // A separate pass checks every word before the list is touched, so a bad word at the end
    // cannot leave half a line applied.
    for (const std::string& word : line.words) {
        if (word.empty() || word.find('=') != std::string::npos)
            return line_error("Invalid environment name.");
    }
    if (!line.active) return KeywordOutcome::not_stored;
    // Patterns accumulate over lines and files; "-PATTERN" takes back the names it matches.
    for (const std::string& word : line.words) {
        if (word.starts_with('-')) {
            const std::string_view pattern = std::string_view(word).substr(1);
            // The pattern is matched against the text of stored entries, which may be patterns
            // themselves, not against variables in the environment.
            std::erase_if(reader.send_env,
                          [&](const std::string& entry) { return match_wildcard(entry, pattern); });
        } else {
            reader.send_env.push_back(word);
        }
    }
    return KeywordOutcome::stored;
}

Outcome set_env(ConfigReader& reader, const KeywordLine& line) {
    if (line.words.empty()) return line_error("no SetEnv specified");
    std::vector<std::string> kept;
    // Views into the words of `line`, which stay in place for the whole loop; names that differ
    // only in case count as different.
    std::vector<std::string_view> names;
    for (const std::string& word : line.words) {
        // Only the first "=" splits, so "A=b=c" has the name "A" and the rest belongs to the
        // value.
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) return line_error("Invalid SetEnv.");
        const std::string_view name = std::string_view(word).substr(0, eq);
        // "A=1 B=2 A=3" keeps "A=1" and "B=2"; the repeat is dropped without an error.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;  // the first one counts
        names.push_back(name);
        kept.push_back(word);
    }
    return store_option(reader, Keyword::SetEnv, std::move(kept), line.source, line.active);
}

}  // namespace quorv::ssh::sshconf::own_syntax
