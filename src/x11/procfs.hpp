// Who serves a local port or socket, read from procfs: the listening sockets' inodes, the processes
// that hold them, and the program a process runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::x11 {

inline constexpr std::string_view kProcRoot = "/proc";

// The inodes of IPv4 TCP sockets listening on `port` at 0.0.0.0 or 127.0.0.1, from a
// /proc/net/tcp table.
std::vector<std::uint64_t> listening_tcp_inodes(std::string_view tcp_table, std::uint16_t port);

// The ids of the processes listening on the IPv4 TCP `port` at 0.0.0.0 or 127.0.0.1, ascending,
// without duplicates. Only processes whose descriptors this user may read are seen. Fails when the
// table cannot be read.
Result<std::vector<pid_t>> listening_pids(
    std::uint16_t port, const std::filesystem::path& proc_root = std::filesystem::path(kProcRoot));

// The program a process runs: the target of its "exe" link, or, when that is hidden (a process of
// another user), the short name the kernel keeps for it. Fails when neither can be read.
Result<std::string> process_program(
    pid_t pid, const std::filesystem::path& proc_root = std::filesystem::path(kProcRoot));

// True for the X servers of this system by their program's file name: Xorg, Xwayland, Xvfb,
// Xephyr and Xvnc (letter case ignored).
bool is_known_x_server(std::string_view program);

}  // namespace quorv::x11
