#include "ssh/sshconf/environment.hpp"

#include <cstdlib>
#include <memory>

extern char** environ;

namespace quorv::ssh::sshconf {

Environment process_environment() {
    Environment env;
    env.list = [] {
        std::vector<EnvVar> vars;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const std::size_t eq = text.find('=');
            if (eq == std::string_view::npos) continue;
            vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
        }
        return vars;
    };
    env.get = [](std::string_view name) -> std::optional<std::string> {
        const std::string key(name);
        const char* value = std::getenv(key.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    return env;
}

Environment fixed_environment(std::vector<EnvVar> vars) {
    auto shared = std::make_shared<const std::vector<EnvVar>>(std::move(vars));
    Environment env;
    env.list = [shared] { return *shared; };
    env.get = [shared](std::string_view name) -> std::optional<std::string> {
        for (const auto& [key, value] : *shared) {
            if (key == name) return value;
        }
        return std::nullopt;
    };
    return env;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace quorv::ssh::sshconf
