/*
 * Selects the environment variables whose names match the SendEnv patterns and sorts them.
 */
#include "ssh/sshconf/send_env.hpp"

#include <algorithm>

#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

std::vector<EnvVar> collect_send_env(std::span<const std::string> patterns, const Environment& env) {
    if (patterns.empty()) return {};
    std::vector<EnvVar> kept;
    for (EnvVar& var : env.list()) {
        // Patterns are tried per variable, so one that matches several patterns is still kept
        // once.
        const bool selected = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
            return match_wildcard(var.first, pattern);
        });
        if (selected) kept.push_back(std::move(var));
    }
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

}  // namespace quorv::ssh::sshconf
