/*
 * Works out one host's options in two steps that callers run in order. resolve_host_config feeds
 * the caller's own lines and then the files to one ConfigReader, settles the host name, and may
 * read the files again under that name; both readings share the reader's options, while their line
 * traces are merged afterwards. finish_host_config then rewrites the stored values in place,
 * expanding tokens and collecting problems as text instead of stopping. Values are replaced by
 * erase and insert, because insert leaves an existing value alone.
 */
#include "ssh/sshconf/resolve.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <boost/container_hash/hash.hpp>
#include <cstddef>
#include <unordered_map>

#include "ssh/sshconf/config_blocks.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf {

namespace {

// Decides whether a name is left out of lower-casing and canonicalisation. A '%' or ':' settles it
// at once, which covers IPv6 addresses with or without a scope.
bool is_address(const std::string& name) {
    if (name.find_first_of("%:") != std::string::npos) return true;
    // Digits and dots are enough, so "10.1" counts as an address though it has only two parts. An
    // empty name also passes this test, as it has no other character.
    if (name.find_first_not_of("0123456789.") == std::string::npos) return true;
    // Sixteen bytes hold the larger, IPv6 result; the bytes are not read, only the return value 1,
    // which means the text was parsed.
    std::array<unsigned char, 16> buffer{};
    return inet_pton(AF_INET, name.c_str(), buffer.data()) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buffer.data()) == 1;
}

// An unset keyword and "none" in any letter case both give false.
bool set_to_other_than_none(const OptionMap& options, Keyword keyword) {
    const auto value = options.first(keyword);
    return value && !equals_ignoring_ascii_case(*value, "none");
}

// Returns the full name to connect to, or `name` unchanged when no lookup applies or succeeds.
// With a proxy configured, the name is left for the proxy side unless the mode is "always".
std::string canonicalize(ConfigReader& reader, std::string name, std::string_view mode) {
    if (set_to_other_than_none(reader.options, Keyword::ProxyCommand) ||
        set_to_other_than_none(reader.options, Keyword::ProxyJump)) {
        if (mode != "always") return name;
    }
    const auto rules = reader.options.all(Keyword::CanonicalizePermittedCNAMEs);
    // A trailing dot marks a name that is already complete, so no domain is appended. After a
    // successful lookup the dot is dropped: "web.example." becomes "web.example" unless a CNAME
    // rule replaces it.
    if (!name.empty() && name.back() == '.') {
        const auto answer = reader.env.resolve_host(name);
        if (!answer) return name;
        return apply_cname_rules(rules, name.substr(0, name.size() - 1), *answer);
    }
    // The limit stays 1 when the option is unset or not a plain number. At most nine digits are
    // accepted, so std::stoul cannot overflow; "+2" is read as 2.
    unsigned long max_dots = 1;
    if (const auto dots = reader.options.first(Keyword::CanonicalizeMaxDots)) {
        std::string_view digits = *dots;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (!digits.empty() && digits.size() < 10 &&
            digits.find_first_not_of("0123456789") == std::string_view::npos) {
            max_dots = std::stoul(std::string(digits));
        }
    }
    // With the limit at 1, "a.b" is still tried against the domains, while "a.b.c" has two dots
    // and is returned as it stands.
    if (static_cast<unsigned long>(std::count(name.begin(), name.end(), '.')) > max_dots) return name;
    // Domains are tried in the order written and the first that resolves wins; "none" ends the
    // search.
    for (const std::string& domain : reader.options.all(Keyword::CanonicalDomains)) {
        if (equals_ignoring_ascii_case(domain, "none")) break;
        const std::string candidate = fmt::format("{}.{}", name, domain);
        // The added dot makes the lookup absolute, so the resolver does not append search domains
        // of its own. The candidate handed on is the one without the dot.
        if (const auto answer = reader.env.resolve_host(candidate + ".")) {
            return apply_cname_rules(rules, candidate, *answer);
        }
    }
    return name;
}

struct LineSourceHash {
    std::size_t operator()(const LineSource& source) const noexcept {
        std::size_t seed = 0;
        boost::hash_combine(seed, source.file);
        boost::hash_combine(seed, source.line);
        return seed;
    }
};

// The second pass's trace folded into the first's: a line either pass applied reads as applied, and
// a line only the second pass reached is added. Each line is looked up by its source once (a
// configuration that includes itself yields up to a thousand files' lines in each pass).
void merge_traces(std::vector<LineRecord>& merged, std::vector<LineRecord>& second) {
    std::unordered_map<LineSource, std::size_t, LineSourceHash> first_of;
    first_of.reserve(merged.size() + second.size());
    // emplace keeps the first index when a source occurs more than once, as with a file included
    // twice, so later updates go to its earliest record.
    for (std::size_t i = 0; i < merged.size(); ++i) first_of.emplace(merged[i].source, i);
    for (LineRecord& record : second) {
        // The index offered is the current size, which is the place push_back fills next if the
        // source is new.
        const auto [at, added] = first_of.emplace(record.source, merged.size());
        if (added) {
            merged.push_back(std::move(record));
        } else if (record.status == LineRecord::Status::applied) {
            merged[at->second].status = LineRecord::Status::applied;
            // The message belonged to the earlier status, so it goes when that status is replaced.
            merged[at->second].message.clear();
        }
    }
}

}  // namespace

std::string apply_cname_rules(std::span<const std::string> rules, const std::string& name,
                              const std::string& cname) {
    if (cname.empty() || cname == name || rules.empty()) return name;
    if (rules.size() == 1 && equals_ignoring_ascii_case(rules.front(), "none")) return name;
    for (const std::string& rule : rules) {
        std::string_view sources;
        std::string_view targets;
        // A lone "*" has no colon and would be skipped below; here it stands for "*:*".
        if (rule == "*") {
            sources = "*";
            targets = "*";
        } else {
            const std::size_t colon = rule.find(':');
            if (colon == std::string::npos) continue;
            sources = std::string_view(rule).substr(0, colon);
            targets = std::string_view(rule).substr(colon + 1);
        }
        // Both sides must match positively; a negated match or no match moves on to the next rule.
        if (match_host_csv(name, sources) == PatternMatch::positive &&
            match_host_csv(cname, targets) == PatternMatch::positive) {
            return text::ascii_lower(cname);
        }
    }
    return name;
}

// The order of the phases matters: the caller's options come before the files because the first
// value obtained for a keyword wins, and the host name is settled before the second reading
// because Host and Match lines are then judged against it.
ResolvedHostConfig resolve_host_config(std::span<const ConfigFileInput> files,
                                       const HostConfigRequest& request, ConfigEnv& env) {
    ConfigReader reader(env, request.host);
    reader.remote_command = request.remote_command;
    unsigned n = 0;
    for (const auto& [keyword, value] : request.options) {
        // Set anew for each option, so each starts out active whatever the option before it did.
        bool active = true;
        LineFlags flags;
        flags.command_line = true;
        flags.user_file = true;
        // The options are numbered from 1 in the order given, under the command line origin.
        apply_config_line(reader, fmt::format("{} {}", keyword, value),
                          LineSource{std::string(command_line_origin), ++n}, active, flags);
    }
    load_config_files(reader, files);

    std::string name = request.host;
    // Only the requested host is available as a token: "%h.example.com" for "web" gives
    // "web.example.com". If the expansion fails, the requested host is kept.
    if (const auto hostname = reader.options.first(Keyword::Hostname)) {
        TokenContext tokens;
        tokens.h = request.host;
        if (auto expanded = expand_config_tokens(*hostname, tokens, ExpansionMode::host_only, false, {})) {
            name = std::move(*expanded);
        }
    }
    const bool address = is_address(name);
    if (!address) name = text::ascii_lower(name);
    const std::string mode(reader.options.first(Keyword::CanonicalizeHostname).value_or("no"));
    if (mode != "no" && !address) name = canonicalize(reader, std::move(name), mode);

    bool reparsed = false;
    // A mode other than "no" causes a second reading even when the name did not change.
    if (mode != "no" || reader.want_final_pass) {
        reader.final_pass = true;
        reader.host = name;
        // Pins the settled name. Without the erase, insert would keep the old Hostname; once
        // inserted, the name in turn holds against a Hostname line met in the second reading. The
        // other options of the first reading stay in place.
        reader.options.erase(Keyword::Hostname);
        reader.options.insert(Keyword::Hostname, {name}, std::string(canonical_origin), 0);
        // Starts the include count afresh, so that the second reading does not begin with the
        // first one's files already counted.
        reader.included_files = 0;
        std::vector<LineRecord> first = std::move(reader.lines);
        // A moved-from vector has no guaranteed contents, so it is cleared before the second trace
        // is collected.
        reader.lines.clear();
        load_config_files(reader, files);
        merge_traces(first, reader.lines);
        reader.lines = std::move(first);
        reparsed = true;
    }

    ResolvedHostConfig resolved;
    // Moves just the OptionRecord part of the reader; the trace lives outside that part and is
    // moved separately below.
    static_cast<OptionRecord&>(resolved) = std::move(static_cast<OptionRecord&>(reader));
    resolved.requested_host = request.host;
    resolved.hostname = std::move(name);
    resolved.lines = std::move(reader.lines);
    resolved.reparsed = reparsed;
    return resolved;
}

std::vector<std::string> finish_host_config(ResolvedHostConfig& resolved, ConfigEnv& env) {
    std::vector<std::string> problems;
    const std::string home = env.home_dir();
    const EnvLookup lookup = env_lookup(env);
    OptionMap& options = resolved.options;

    // Rewrites every argument of a keyword; a failure keeps the text and names the keyword.
    auto rewrite = [&](Keyword keyword, auto&& change) {
        const OptionValue* value = options.find(keyword);
        if (value == nullptr) return;
        // A copy is needed because the erase below destroys the value that `value` points to.
        // Origin and line are put back with it, so the value still names the line it came from.
        OptionValue copy = *value;
        for (std::string& arg : copy.args) {
            auto changed = change(arg);
            if (changed) {
                arg = std::move(*changed);
            } else {
                problems.push_back(fmt::format("{}: {}", keyword_name(keyword), changed.message()));
            }
        }
        options.erase(keyword);
        options.insert(keyword, std::move(copy.args), std::move(copy.origin), copy.line);
    };

    if (const OptionValue* alias = options.find(Keyword::HostKeyAlias);
        alias != nullptr && !alias->args.empty()) {
        OptionValue copy = *alias;
        copy.args[0] = text::ascii_lower(copy.args[0]);
        options.erase(Keyword::HostKeyAlias);
        options.insert(Keyword::HostKeyAlias, std::move(copy.args), std::move(copy.origin), copy.line);
    }
    // User is expanded before the tokens for the other values are built, since those can refer to
    // the user.
    if (const OptionValue* user = options.find(Keyword::User); user != nullptr && !user->args.empty()) {
        const TokenContext tokens = final_token_context(resolved, env);
        auto expanded =
            expand_config_tokens(user->args[0], tokens, ExpansionMode::client_no_hash_user, true, lookup);
        if (expanded) {
            OptionValue copy = *user;
            copy.args[0] = std::move(*expanded);
            options.erase(Keyword::User);
            options.insert(Keyword::User, std::move(copy.args), std::move(copy.origin), copy.line);
        } else {
            problems.push_back(fmt::format("User: {}", expanded.message()));
        }
    }
    // Built again because the User option may have just changed; the context used for User itself
    // would be out of date.
    const TokenContext tokens = final_token_context(resolved, env);
    rewrite(Keyword::RemoteCommand, [&](const std::string& arg) {
        return expand_config_tokens(arg, tokens, ExpansionMode::client, false, lookup);
    });
    rewrite(Keyword::VersionAddendum, [&](const std::string& arg) {
        return expand_config_tokens(arg, tokens, ExpansionMode::client, true, lookup);
    });
    for (Keyword keyword : {Keyword::ControlPath, Keyword::IdentityAgent, Keyword::RevokedHostKeys,
                            Keyword::ForwardAgent, Keyword::UserKnownHostsFile}) {
        const auto first = options.first(keyword);
        if (!first || equals_ignoring_ascii_case(*first, "none")) continue;
        rewrite(keyword, [&](const std::string& arg) -> Result<std::string> {
            // For ForwardAgent, "yes" and "no" are switches and stay as they are; other text is
            // expanded like a path.
            if (keyword == Keyword::ForwardAgent && (arg == "yes" || arg == "no")) return arg;
            return expand_config_tokens(expand_home_prefix(arg, home), tokens, ExpansionMode::client, true,
                                        lookup);
        });
    }
    // Takes either end of a forward; an end that does not hold a SocketPath is left alone.
    auto expand_socket = [&](auto& end) {
        if (auto* socket = std::get_if<SocketPath>(&end)) {
            auto expanded = expand_config_tokens(socket->path, tokens, ExpansionMode::client, false, lookup);
            if (expanded) {
                socket->path = std::move(*expanded);
            } else {
                problems.push_back(fmt::format("forward path: {}", expanded.message()));
            }
        }
    };
    for (auto* list : {&resolved.local_forwards, &resolved.remote_forwards}) {
        for (ForwardEntry& entry : *list) {
            expand_socket(entry.forward.listen);
            expand_socket(entry.forward.target);
        }
    }
    // Only the text after the first '=' is expanded, so the variable name stays literal: in
    // "P=x=%h" the part "P=" is kept and "x=%h" is expanded. An argument without '=' is returned
    // unchanged.
    rewrite(Keyword::SetEnv, [&](const std::string& arg) -> Result<std::string> {
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) return arg;
        auto value = expand_config_tokens(std::string_view(arg).substr(eq + 1), tokens, ExpansionMode::client,
                                          true, lookup);
        if (!value) return std::move(value).error();
        return arg.substr(0, eq + 1) + *value;
    });
    if (const auto attempts = options.first(Keyword::ConnectionAttempts); attempts && *attempts == "0") {
        problems.push_back("Invalid number of ConnectionAttempts");
    }
    return problems;
}

}  // namespace quorv::ssh::sshconf
