// LocalForward, RemoteForward and DynamicForward: a forward argument, "${NAME}" expanded,
// added once to the local or remote list.
#include <algorithm>

#include "ssh/sshconf/env_refs.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/own_syntax.hpp"

namespace quorv::ssh::sshconf::own_syntax {

Outcome forward(ConfigReader& reader, Keyword keyword, const KeywordLine& line) {
    if (line.words.empty() || line.words[0].empty()) return line_error("Missing argument.");
    std::string spec;
    bool dynamic = false;
    if (keyword == Keyword::DynamicForward) {
        QUORV_CHECK(check_arg_count(line.words, keyword, 1));
        spec = line.words[0];
        dynamic = true;
    } else {
        QUORV_CHECK(check_arg_count(line.words, keyword, 2));
        // Both words are joined into the one-word form: "8080 db:80" becomes "8080:db:80". An
        // empty second word counts as missing.
        if (line.words.size() == 2 && !line.words[1].empty()) {
            spec = line.words[0] + ":" + line.words[1];
        } else if (keyword == Keyword::LocalForward) {
            return line_error("Missing target argument.");
        } else {
            spec = line.words[0];  // a SOCKS forward on the server's side
            dynamic = true;
        }
    }
    // The lookup holds a reference to the reader and must not outlive this call.
    const EnvLookup lookup = [&reader](const std::string& name) { return reader.env.env_var(name); };
    // Expansion comes after joining and before parsing, so a variable may supply any part of the
    // forward, and what it supplies must parse too.
    const Result<std::string> expanded = expand_env_refs(spec, lookup);
    if (!expanded) return line_error("Bad forwarding specification.");
    std::optional<Forward> parsed = parse_forward_spec(*expanded, dynamic, keyword == Keyword::RemoteForward);
    if (!parsed) return line_error("Bad forwarding specification.");

    // Everything above runs for inactive lines as well, so a malformed forward is reported even
    // where it would not apply.
    if (!line.active) return KeywordOutcome::not_stored;
    std::vector<ForwardEntry>& list =
        keyword == Keyword::RemoteForward ? reader.remote_forwards : reader.local_forwards;
    // The source is left out of the comparison: a repeated forward keeps its first entry and
    // source, and the line still counts as stored.
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const ForwardEntry& entry) { return entry.forward == *parsed; });
    if (!known) list.push_back(ForwardEntry{std::move(*parsed), line.source});
    return KeywordOutcome::stored;
}

}  // namespace quorv::ssh::sshconf::own_syntax
