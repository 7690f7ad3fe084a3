// Internal to the vault manager's source files: the log target, the statements and small helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorv::vault::detail {

inline constexpr const char* kTarget = "quorv_lib::vault::manager";

// ["a", "b"]: the form in which log lines show a list of names or ids.
inline std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        out += items[i];
        out += '"';
    }
    return out + "]";
}

inline bool is_internal_name(std::string_view name) {
    return name.size() >= 2 && name.substr(0, 2) == "__";
}

}  // namespace quorv::vault::detail
