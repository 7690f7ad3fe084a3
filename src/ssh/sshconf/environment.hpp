// Read access to the process environment, passed in so that tests can give their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::ssh::sshconf {

using EnvVar = std::pair<std::string, std::string>;

struct Environment {
    // Every variable, in the order the system gives them.
    std::function<std::vector<EnvVar>()> list;
    // One variable's current value; none when it is not set.
    std::function<std::optional<std::string>(std::string_view)> get;
};

// The environment of this process.
Environment process_environment();
// A fixed environment (tests, reports).
Environment fixed_environment(std::vector<EnvVar> vars);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quorv::ssh::sshconf
