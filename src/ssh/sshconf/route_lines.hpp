// The option lines of a session that decide where its connections go: ProxyCommand, ProxyJump and
// HostName, wherever they stand among the lines (Host and Match lines restrict nothing here).
#pragma once

#include <string>
#include <vector>

namespace quorv::ssh::sshconf {

struct RouteLine {
    std::string keyword;  // as written, letter case kept
    std::string args;     // the rest of the line after the separator

    bool operator==(const RouteLine&) const = default;
};

// The route lines of `lines`, in line order.
std::vector<RouteLine> route_option_lines(const std::vector<std::string>& lines);

}  // namespace quorv::ssh::sshconf
