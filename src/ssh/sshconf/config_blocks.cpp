/*
 * Decides whether the lines under a Host or Match header apply to the connection being configured.
 * Both kinds of header work against a ConfigReader, which supplies the host names, the options
 * read so far and the environment, so a Match result can depend on what earlier lines have set.
 * Most Match criteria reduce to match_pattern_csv on one piece of text, with host names going
 * through match_host_csv to ignore case. Evaluation can also act on the outside: "final" asks the
 * reader for another pass, and "exec" may run a command.
 */
#include "ssh/sshconf/config_blocks.hpp"

#include <fmt/format.h>

#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/ip_network.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf {

namespace {

constexpr std::size_t max_pattern_entry = 1022;

bool takes_inline_value(std::string_view lower_name) {
    for (std::string_view name : {"host", "user", "exec", "tagged", "version", "command", "localuser",
                                  "originalhost", "localnetwork"}) {
        if (lower_name == name) return true;
    }
    return false;
}

bool positive(PatternMatch m) {
    return m == PatternMatch::positive;
}

// Uses the User option as set so far, so a User line placed after the Match line has no effect on
// this pass's answer; without one, the local user name stands in.
std::string remote_user(ConfigReader& reader) {
    if (const auto user = reader.options.first(Keyword::User)) return std::string(*user);
    return reader.env.user_name();
}

// The whole list is parsed before an address is compared, so a bad entry is an error even when an
// earlier network would have matched.
Result<bool> match_local_network(ConfigReader& reader, std::string_view list) {
    std::vector<IpNetwork> networks;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // When no comma is left, comma is npos and serves as the count, taking the rest of the
        // list. The same idiom splits the list in match_pattern_csv.
        const std::string_view entry =
            list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const auto network = parse_ip_network(entry);
        if (!network) return make_error(fmt::format("invalid network \"{}\"", entry));
        networks.push_back(*network);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (const LocalAddress& address : reader.env.local_addresses()) {
        for (const IpNetwork& network : networks) {
            if (network_contains(network, address)) return true;
        }
    }
    return false;
}

}  // namespace

PatternMatch match_pattern_csv(std::string_view text, std::string_view patterns, bool lower_patterns) {
    bool matched = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = patterns.find(',', start);
        std::string_view entry =
            patterns.substr(start, comma == std::string_view::npos ? comma : comma - start);
        bool negated = false;
        if (!entry.empty() && entry.front() == '!') {
            negated = true;
            entry.remove_prefix(1);
        }
        // An overlong entry ends the search with no match, even if an earlier entry had matched.
        // The length is measured without the '!'.
        if (entry.size() > max_pattern_entry) return PatternMatch::no_match;
        const std::string pattern = lower_patterns ? text::ascii_lower(entry) : std::string(entry);
        if (match_wildcard(text, pattern)) {
            // A negated hit decides at once, but a plain hit only sets a flag, because a later
            // entry may still exclude the text. With "web*,!web2", "web1" is positive and "web2"
            // negative, in either order of the entries.
            if (negated) return PatternMatch::negative;
            matched = true;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return matched ? PatternMatch::positive : PatternMatch::no_match;
}

PatternMatch match_host_csv(std::string_view text, std::string_view patterns) {
    return match_pattern_csv(text::ascii_lower(text), patterns, true);
}

// The words are alternatives: one plain match is enough, but a matching "!" word overrides it.
// Rejecting a command-line Host leaves active untouched, while the error for an empty word comes
// after active has been cleared.
Status apply_host_line(ConfigReader& reader, std::span<const std::string> words, bool& active,
                       const LineFlags& flags) {
    if (flags.command_line) return make_error("Host directive not supported as a command-line option");
    active = false;
    for (const std::string& word : words) {
        if (word.empty()) return make_error("keyword host empty argument");
        // active is already false here, so leaving the loop keeps the block off without matching a
        // pattern.
        if (flags.never_match) break;
        std::string_view pattern = word;
        const bool negated = pattern.front() == '!';
        if (negated) pattern.remove_prefix(1);
        if (match_wildcard(reader.host, pattern)) {
            if (negated) {
                active = false;
                // Stops here so that a later plain pattern cannot switch the block on again.
                break;
            }
            active = true;
        }
    }
    return ok_status();
}

// On the final pass Hostname is taken as it stands; before that, its tokens are expanded with the
// current host as h. If the expansion fails, the current host is used instead of reporting an
// error.
std::string match_target_host(ConfigReader& reader) {
    const auto hostname = reader.options.first(Keyword::Hostname);
    if (!hostname) return reader.host;
    if (reader.final_pass) return std::string(*hostname);
    TokenContext tokens;
    tokens.h = reader.host;
    auto expanded = expand_config_tokens(*hostname, tokens, ExpansionMode::host_only, false, {});
    return expanded ? std::move(*expanded) : reader.host;
}

// All criteria must hold. A failed one only clears result and the loop goes on, so that later
// words are still checked for errors and a later "final" is still noticed.
Result<bool> eval_match_line(ConfigReader& reader, std::span<const std::string> words) {
    bool result = true;
    std::size_t criteria = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!word.empty() && word.front() == '#') break;
        std::string_view name = word;
        const bool negated = !name.empty() && name.front() == '!';
        if (negated) name.remove_prefix(1);
        std::string lower = text::ascii_lower(name);

        if (lower == "all") {
            const bool alone = i + 1 >= words.size() || words[i + 1].empty() || words[i + 1].front() == '#';
            // criteria counts what came before "all", so "canonical all" is accepted with a count
            // of 1. Nothing but a comment may follow.
            if (criteria > 1 || !alone) {
                return make_error(fmt::format("'{}' cannot be combined with other Match attributes", word));
            }
            return negated ? false : result;
        }
        ++criteria;
        if (lower == "canonical" || lower == "final") {
            if (lower == "final" && !negated) reader.want_final_pass = true;
            // Both words hold on the final pass only. On an earlier pass "final" compares false
            // with false and fails, while "!final" compares false with true and leaves result
            // alone.
            if (reader.final_pass == negated) result = false;
            continue;
        }

        std::string argument;
        const std::size_t eq = name.find('=');
        // Accepts "host=web1" as well as "host web1". The name must be a listed one, so an '='
        // elsewhere does not split the word.
        if (eq != std::string_view::npos && takes_inline_value(text::ascii_lower(name.substr(0, eq)))) {
            lower = text::ascii_lower(name.substr(0, eq));
            argument = std::string(name.substr(eq + 1));
        } else if (i + 1 < words.size()) {
            argument = words[++i];
        } else {
            return make_error(fmt::format("missing argument for Match '{}'", word));
        }
        // Only "tagged" and "command" accept an empty argument, which for them means that no tag
        // or no remote command is set.
        if ((argument.empty() && lower != "tagged" && lower != "command") ||
            (!argument.empty() && argument.front() == '#')) {
            return make_error(fmt::format("Missing Match criteria for {}", lower));
        }

        bool truth = false;
        if (lower == "host") {
            truth = positive(match_host_csv(match_target_host(reader), argument));
        } else if (lower == "originalhost") {
            truth = positive(match_host_csv(reader.requested_host, argument));
        } else if (lower == "user") {
            truth = positive(match_pattern_csv(remote_user(reader), argument, false));
        } else if (lower == "localuser") {
            truth = positive(match_pattern_csv(reader.env.user_name(), argument, false));
        } else if (lower == "version") {
            truth = positive(match_pattern_csv(reader.env.version(), argument, false));
        } else if (lower == "tagged") {
            const auto tag = reader.options.first(Keyword::Tag);
            truth = (tag && !tag->empty()) ? positive(match_pattern_csv(*tag, argument, false))
                                           : argument.empty();
        } else if (lower == "command") {
            const auto& command = reader.remote_command;
            truth = (command && !command->empty()) ? positive(match_pattern_csv(*command, argument, false))
                                                   : argument.empty();
        } else if (lower == "sessiontype") {
            // A stored "none" or "subsystem" wins over a remote command; otherwise a non-empty
            // command makes the type "exec", and the rest is "shell".
            std::string type = "shell";
            const auto stored = reader.options.first(Keyword::SessionType);
            if (stored && (*stored == "none" || *stored == "subsystem")) {
                type = std::string(*stored);
            } else if (reader.remote_command && !reader.remote_command->empty()) {
                type = "exec";
            }
            truth = positive(match_pattern_csv(type, argument, false));
        } else if (lower == "localnetwork") {
            auto in_network = match_local_network(reader, argument);
            if (!in_network) return std::move(in_network).error();
            truth = *in_network;
        } else if (lower == "exec") {
            const TokenContext tokens = reading_token_context(reader);
            auto command = expand_config_tokens(argument, tokens, ExpansionMode::client, false, {}, true);
            if (!command) {
                return make_error(
                    fmt::format("failed to expand match exec '{}': {}", argument, command.message()));
            }
            // The command runs only while all earlier criteria hold, yet it is expanded either way
            // so that a bad token is reported. One that is refused or cannot be started counts as
            // not true.
            if (result) {
                auto ran = reader.env.run_command(*command);
                truth = ran.ok() && *ran;
            }
        } else {
            return make_error(fmt::format("Unsupported Match attribute {}", lower));
        }
        if (truth == negated) result = false;
    }
    // Reached with a count of zero when the line is empty or holds only a comment; a lone "all"
    // has returned before this.
    if (criteria == 0) return make_error("One or more attributes required for Match");
    return result;
}

}  // namespace quorv::ssh::sshconf
