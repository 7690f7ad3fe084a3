// The front end's command table and the lookup the dispatcher uses.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ipc/command_entry.hpp"

namespace quorv::ipc {

// Every command, sorted by name length, then by name.
std::span<const CommandEntry> command_table();

// Shortest and longest command names, in bytes.
inline constexpr std::size_t kMinNameLength = 7;
inline constexpr std::size_t kMaxNameLength = 33;

// The entry whose name equals `name` byte for byte, or null. Allocates nothing, hashes nothing.
const CommandEntry* find_command(std::string_view name);

}  // namespace quorv::ipc
