/*
 * Turns the value of an algorithm option into the names to use and holds back weak ones that
 * nobody has accepted. apply_name_list_option drives the work: it reads the option's first value,
 * expands the modifier against the defaults, sorts the names into kept and waiting, and adds one
 * entry to options.applied when the option is present. Weak names outside the defaults also go to
 * options.weakenings, accepted or not. Both lists only grow here, so a second call for the same
 * keyword adds further entries.
 */
#include "ssh/sshconf/algorithm_lists.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Empty pieces are kept: "a,,b" gives three pieces, and an empty text gives one empty piece. The
// pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        pieces.push_back(text.substr(0, comma));
        // The last piece must leave the loop here: npos + 1 wraps to 0, so nothing would be
        // removed and the loop would not end.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pieces;
}

}  // namespace

ModifiedList apply_algorithm_modifiers(std::string_view value, std::span<const std::string> defaults,
                                       std::span<const std::string> known) {
    std::vector<std::string_view> candidates;
    // Only the first character of the whole value selects a form; in "+a,-b" the second piece is
    // the plain name "-b".
    const char lead = value.empty() ? '\0' : value.front();
    if (lead == '^') {
        candidates = split_commas(value.substr(1));
        candidates.insert(candidates.end(), defaults.begin(), defaults.end());
    } else if (lead == '-') {
        const std::vector<std::string_view> patterns = split_commas(value.substr(1));
        for (const std::string& name : defaults) {
            const bool removed = std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
                return match_wildcard(name, pattern);
            });
            if (!removed) candidates.emplace_back(name);
        }
    } else if (lead == '+') {
        candidates.assign(defaults.begin(), defaults.end());
        const std::vector<std::string_view> listed = split_commas(value.substr(1));
        candidates.insert(candidates.end(), listed.begin(), listed.end());
    } else {
        candidates = split_commas(value);
    }
    ModifiedList out;
    for (std::string_view candidate : candidates) {
        // Defaults pass the same filter as listed names, so a default outside `known` also ends up
        // in `unavailable`.
        std::vector<std::string>& target = list_contains(known, candidate) ? out.result : out.unavailable;
        // The first occurrence keeps its place. With known defaults a, b, c, "^b" therefore gives
        // b, a, c, while "+b" leaves a, b, c.
        if (!list_contains(target, candidate)) target.emplace_back(candidate);
    }
    return out;
}

// The first matching test supplies the reason, so "hmac-sha1-96" is reported for SHA-1 and not for
// its short tag. The returned views point to string literals and stay valid for the whole run.
std::optional<std::string_view> weakness_reason(std::string_view name) {
    const auto contains_text = [&](std::string_view part) {
        return name.find(part) != std::string_view::npos;
    };
    if (contains_text("sha1") && (name.starts_with("diffie-hellman") || name.starts_with("hmac"))) {
        return "SHA-1 is broken for collisions; servers that only offer it are years out of date";
    }
    if (contains_text("md5")) return "MD5 is broken";
    if (name.ends_with("-cbc")) return "CBC mode is open to plaintext-recovery attacks in SSH";
    // Compared as whole names, because "rsa-sha2-256" and "rsa-sha2-512" use the same RSA keys
    // with SHA-2 and must not match.
    if (name == "ssh-rsa" || name == "ssh-rsa-cert-v01@openssh.com") {
        return "RSA signatures with SHA-1 can be forged at a cost a well-funded attacker can afford";
    }
    if (name == "ssh-dss" || name == "ssh-dss-cert-v01@openssh.com")
        return "DSA keys are limited to 1024 bits";
    if (contains_text("umac-64") || name.ends_with("-96") || contains_text("-96-")) {
        return "a 64- or 96-bit tag is short";
    }
    if (contains_text("ripemd160")) return "RIPEMD-160 is retired";
    return std::nullopt;
}

bool is_weakening_accepted(const ConnectionOptions& options, const ResolvedConfig& config, Keyword keyword,
                           std::string_view value) {
    if (options.trust_own_lines && config.from_command_line(keyword)) return true;
    std::string text(keyword_name(keyword));
    text += ' ';
    text += value;
    return list_contains(options.accepted_weakenings, text);
}

void record_weakening(ConnectionOptions& options, Keyword keyword, std::string value, std::string reason,
                      bool accepted) {
    options.weakenings.push_back(
        Weakening{std::string(keyword_name(keyword)), std::move(value), std::move(reason), accepted});
}

std::optional<std::vector<std::string>> apply_name_list_option(ConnectionOptions& options,
                                                               const ResolvedConfig& config, Keyword keyword,
                                                               std::span<const std::string> known,
                                                               std::span<const std::string> defaults,
                                                               std::vector<std::string>* unavailable) {
    const std::optional<std::string_view> value = config.first(keyword);
    if (!value) return std::nullopt;
    ModifiedList list = apply_algorithm_modifiers(*value, defaults, known);
    // Copied, not moved, because the note about unavailable names below still reads the list.
    if (unavailable != nullptr) *unavailable = list.unavailable;
    std::vector<std::string> kept;
    std::vector<std::string> waiting;
    for (std::string& name : list.result) {
        // A default is kept before weakness_reason is asked, so it is neither recorded nor held
        // back.
        if (list_contains(defaults, name)) {
            kept.push_back(std::move(name));
            continue;
        }
        const std::optional<std::string_view> reason = weakness_reason(name);
        if (!reason) {
            kept.push_back(std::move(name));
            continue;
        }
        const bool accepted = is_weakening_accepted(options, config, keyword, name);
        // The record takes its own copy of the name, which has to happen before the name is moved
        // into one of the two lists.
        record_weakening(options, keyword, name, std::string(*reason), accepted);
        if (accepted) {
            kept.push_back(std::move(name));
        } else {
            waiting.push_back(std::move(name));
        }
    }
    std::vector<std::string> notes;
    if (!waiting.empty()) notes.push_back("waiting for your approval: " + join_names(waiting, ", "));
    if (!list.unavailable.empty()) notes.push_back("not available: " + join_names(list.unavailable, ", "));
    if (kept.empty()) {
        // Both notes can be empty: a "-" value whose patterns remove every default leaves no
        // candidates at all, so the note quotes the value itself.
        std::string note =
            notes.empty() ? "none of " + std::string(*value) + " is available" : join_names(notes, "; ");
        options.applied.push_back(AppliedOption{keyword, UseStatus::not_used, std::move(note)});
        return std::nullopt;
    }
    if (notes.empty()) {
        options.applied.push_back(AppliedOption{keyword, UseStatus::used, {}});
    } else {
        // With default aes256-ctr, "+aes128-cbc,foo" keeps aes256-ctr and notes "waiting for your
        // approval: aes128-cbc; not available: foo", if aes128-cbc is known but not accepted and
        // foo is unknown.
        options.applied.push_back(AppliedOption{keyword, UseStatus::partly, join_names(notes, "; ")});
    }
    return kept;
}

}  // namespace quorv::ssh::sshconf
