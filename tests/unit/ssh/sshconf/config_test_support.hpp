// Resolving configuration texts for tests: the files live in a stored view over fixed facts.
#pragma once

#include <string>
#include <vector>

#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/resolve.hpp"

namespace quorv::ssh::sshconf::testing {

// The expanded path, not "~/.ssh/config", serves as both the stored file's name and the input's
// path in resolve_text, and record_of compares against it, so the three have to agree.
inline constexpr const char* user_config = "/home/user/.ssh/config";

struct Resolution {
    ResolvedHostConfig resolved;
    std::vector<std::string> problems;
    std::vector<std::string> requested_commands;
    std::vector<std::string> commands_run;
};

// Runs the resolver and then the finishing step over the text as the user's file. A host already
// set in request is overwritten by the host argument.
inline Resolution resolve_text(const std::string& text, const std::string& host, ConfigFacts facts = {},
                               std::vector<StoredFile> more = {}, HostConfigRequest request = {}) {
    FixedConfigEnv base(std::move(facts));
    more.insert(more.begin(), StoredFile{user_config, text});
    StoredConfigEnv env(base, std::move(more));
    request.host = host;
    const std::vector<ConfigFileInput> files{ConfigFileInput{user_config, std::nullopt, true}};
    Resolution out;
    out.resolved = resolve_host_config(files, request, env);
    // Works on the result of the line above, so the order is fixed. The command lists are read
    // from base only afterwards, so they cover both steps.
    out.problems = finish_host_config(out.resolved, env);
    out.requested_commands = base.requested_commands();
    out.commands_run = base.commands_run();
    return out;
}

// The record of a line of the user file.
inline const LineRecord* record_of(const Resolution& r, unsigned line,
                                   const std::string& file = user_config) {
    // The first match wins. The pointer leads into r, so the Resolution must outlive it.
    for (const LineRecord& record : r.resolved.lines) {
        if (record.source.file == file && record.source.line == line) return &record;
    }
    return nullptr;
}

inline std::string first_of(const Resolution& r, Keyword keyword) {
    return std::string(r.resolved.options.first(keyword).value_or("<unset>"));
}

}  // namespace quorv::ssh::sshconf::testing
