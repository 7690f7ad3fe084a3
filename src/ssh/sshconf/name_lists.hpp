// Internal to the configuration's source files: small tests and joins over lists of names, and the
// word "none" that turns an option off.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "text/ascii.hpp"

namespace quorv::ssh::sshconf {

inline bool list_contains(std::span<const std::string> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

inline std::string join_names(std::span<const std::string> names, std::string_view separator) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += separator;
        out += name;
    }
    return out;
}

// "none" in any case.
inline bool is_none(std::string_view word) {
    return text::ascii_lower(word) == "none";
}

}  // namespace quorv::ssh::sshconf
