// The front end's command table and the lookup the dispatcher uses.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ipc/catalog.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/not_available.hpp"

namespace quorv::ipc {

// The entry of a catalogued name that no area builds: it answers
// "`<name>` is not available in this build yet." in the catalogued mode.
constexpr CommandEntry placeholder_entry(const CatalogName& c) {
    return c.mode == Mode::Inline
               ? CommandEntry{c.name, Mode::Inline, not_available_inline, nullptr, Effect::changes_nothing}
               : CommandEntry{c.name, Mode::Task, nullptr, not_available_task, Effect::changes_nothing};
}

// Every command, sorted by name length, then by name.
std::span<const CommandEntry> command_table();

// Shortest and longest command names, in bytes.
inline constexpr std::size_t kMinNameLength = 7;
inline constexpr std::size_t kMaxNameLength = 33;

// The entry whose name equals `name` byte for byte, or null. Allocates nothing, hashes nothing.
const CommandEntry* find_command(std::string_view name);

}  // namespace quorv::ipc
