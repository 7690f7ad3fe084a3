/*
 * Replaces variable references in configuration text and checks agent socket arguments. The
 * expansion goes once from left to right and stops at the first error, handing back no partial
 * text. The socket check gives only a verdict: it runs the wider token expansion on empty values
 * and drops the text that comes out.
 */
#include "ssh/sshconf/env_refs.hpp"

#include <algorithm>

#include "ssh/sshconf/config_tokens.hpp"

namespace quorv::ssh::sshconf {
namespace {

bool is_name_character(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<std::string> expand_env_refs(std::string_view text, const EnvLookup& lookup) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        const std::size_t open = text.find("${");
        if (open == std::string_view::npos) {
            out.append(text);
            return out;
        }
        // With X set to 1, "a${X}b" first adds "a", then "1"; the text left is "b", which the next
        // round appends whole.
        out.append(text.substr(0, open));
        const std::string_view rest = text.substr(open + 2);
        const std::size_t close = rest.find('}');
        if (close == std::string_view::npos) {
            return make_error(Errc::invalid_argument,
                              "environment variable '" + std::string(rest) + "' missing closing '}'");
        }
        if (close == 0) return make_error(Errc::invalid_argument, "zero-length environment variable");
        const std::string name(rest.substr(0, close));
        const std::optional<std::string> value = lookup(name);
        if (!value) return make_error(Errc::invalid_argument, "env var ${" + name + "} has no value");
        out.append(*value);
        // Going on in the input, after the brace, is what keeps a value that itself holds "${"
        // from being expanded.
        text = rest.substr(close + 1);
    }
}

Status check_agent_socket_arg(std::string_view argument) {
    if (argument.find("${") != std::string_view::npos) {
        // A trial expansion as a client value with every token empty and unset variables empty.
        const EnvLookup empty_when_unset = [](const std::string&) { return std::optional<std::string>(""); };
        const Result<std::string> trial =
            expand_config_tokens(argument, TokenContext{}, ExpansionMode::client, true, empty_when_unset);
        if (!trial)
            return make_error(Errc::invalid_argument,
                              "Invalid environment expansion " + std::string(argument) + ".");
    }
    // "$SOCK" passes and "$A-B" fails. "$A${B}" is refused here too, since "$" and braces are not
    // name characters.
    if (argument.starts_with('$') && !argument.starts_with("${")) {
        const std::string_view name = argument.substr(1);
        // all_of is true for an empty range, so a lone "$" needs its own test.
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_character)) {
            return make_error(Errc::invalid_argument,
                              "Invalid environment name " + std::string(argument) + ".");
        }
    }
    return ok_status();
}

}  // namespace quorv::ssh::sshconf
