/*
 * Offers environment variables through a pair of callables, backed either by the live process
 * environment or by a fixed list. The live pair reads anew at each call, so it sees later changes;
 * the fixed pair shares one constant list.
 */
#include "ssh/sshconf/environment.hpp"

#include <cstdlib>
#include <memory>

#include "text/utf8.hpp"

extern char** environ;

namespace quorv::ssh::sshconf {

Environment process_environment() {
    Environment env;
    env.list = [] {
        std::vector<EnvVar> vars;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            // The first "=" splits, so "A=b=c" gives the name "A" and the value "b=c".
            const std::size_t eq = text.find('=');
            if (eq == std::string_view::npos) continue;
            vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
        }
        return vars;
    };
    env.get = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminating zero, which a string_view does not promise.
        const std::string key(name);
        const char* value = std::getenv(key.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    return env;
}

Environment fixed_environment(std::vector<EnvVar> vars) {
    // Both callables, and copies of the Environment, hold the list through this pointer, so it
    // lives as long as the last of them.
    auto shared = std::make_shared<const std::vector<EnvVar>>(std::move(vars));
    Environment env;
    env.list = [shared] { return *shared; };
    env.get = [shared](std::string_view name) -> std::optional<std::string> {
        // With duplicate names the first entry wins, while list still returns them all.
        for (const auto& [key, value] : *shared) {
            if (key == name) return value;
        }
        return std::nullopt;
    };
    return env;
}

bool is_valid_utf8(std::string_view text) {
    return text::is_valid_utf8(text);
}

}  // namespace quorv::ssh::sshconf
