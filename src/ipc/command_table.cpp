// The fixed table of the front end's commands, assembled at compile time from the catalogue of
// every name (ipc/catalog.hpp) and the entries each area declares in its own folder (listed in
// ipc/area_entries.hpp, written by the build from the areas' area.cmake). Names are
// matched byte for byte; the table is sorted by name length so that a lookup is one bounds test on
// the length and a few comparisons within that length's group.
//
// A new area or a new command of an existing area touches that area's folder only.
#include "ipc/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "ipc/area_entries.hpp"
#include "ipc/catalog.hpp"
#include "ipc/command_runner.hpp"
#include "ipc/not_available.hpp"

namespace quorv::ipc {

namespace {

constexpr auto& kAreas = kAreaEntries;

constexpr std::size_t kCount = std::size(kCatalog);
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::size_t catalogue_index(std::string_view name) {
    for (std::size_t i = 0; i < kCount; ++i)
        if (kCatalog[i].name == name) return i;
    return kNone;
}

constexpr bool shorter_or_before(const CommandEntry& a, const CommandEntry& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

constexpr std::array<CommandEntry, kCount> assemble() {
    std::array<CommandEntry, kCount> table{};
    for (std::size_t i = 0; i < kCount; ++i) table[i] = placeholder_entry(kCatalog[i]);
    for (auto area : kAreas)
        for (const CommandEntry& e : area)
            if (std::size_t i = catalogue_index(e.name); i != kNone) table[i] = e;
    std::sort(table.begin(), table.end(), shorter_or_before);
    return table;
}

constexpr std::array<CommandEntry, kCount> kTable = assemble();

// Every entry an area builds is a catalogued name with the catalogued mode.
constexpr bool areas_build_catalogued_names() {
    for (auto area : kAreas)
        for (const CommandEntry& e : area) {
            const std::size_t i = catalogue_index(e.name);
            // The handler matches the mode by construction (task<> / inline_command<>); comparing
            // function addresses is not a constant expression under the sanitizers.
            if (i == kNone || kCatalog[i].mode != e.mode) return false;
        }
    return true;
}

// A call the page may cancel is stopped half-way: only Task commands that change nothing allow it,
// or those whose body stops taking cancels before its change.
constexpr bool cancellable_calls_change_nothing() {
    for (auto area : kAreas)
        for (const CommandEntry& e : area) {
            if (e.cancel != Cancel::no && e.mode != Mode::Task) return false;
            if (e.cancel == Cancel::by_page && e.effect != Effect::changes_nothing) return false;
        }
    return true;
}

// No name is built by two entries, in one area or in two.
constexpr bool each_name_built_once() {
    std::size_t total = 0;
    for (auto area : kAreas) total += area.size();
    for (std::size_t i = 0; i < kCount; ++i) {
        std::size_t n = 0;
        for (auto area : kAreas)
            for (const CommandEntry& e : area) n += e.name == kCatalog[i].name ? 1 : 0;
        if (n > 1) return false;
        total -= n;
    }
    return total == 0;
}

// Strictly increasing by (length, name), so also free of duplicates, within the length bounds.
constexpr bool sorted_unique_and_sized() {
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto n = kTable[i].name.size();
        if (n < kMinNameLength || n > kMaxNameLength) return false;
        if (i > 0 && !shorter_or_before(kTable[i - 1], kTable[i])) return false;
    }
    return true;
}

// start[n] is the index of the first entry whose name is at least n bytes long.
struct Groups {
    std::size_t start[kMaxNameLength + 2] = {};
};

constexpr Groups make_groups() {
    Groups g;
    std::size_t i = 0;
    for (std::size_t len = 0; len <= kMaxNameLength + 1; ++len) {
        while (i < kCount && kTable[i].name.size() < len) ++i;
        g.start[len] = i;
    }
    return g;
}

constexpr Groups kGroups = make_groups();

static_assert(sorted_unique_and_sized(), "names are distinct, 7 to 33 bytes, sorted by length, then by name");
static_assert(areas_build_catalogued_names(),
              "an area builds a name that is not catalogued, or with another mode");
static_assert(each_name_built_once(), "a command is built by more than one entry");
static_assert(cancellable_calls_change_nothing(), "a command the page may cancel changes something");
static_assert(kGroups.start[33] - kGroups.start[32] == 0, "no command name is 32 bytes long");

}  // namespace

std::span<const CommandEntry> command_table() {
    return kTable;
}

const CommandEntry* find_command(std::string_view name) {
    const std::size_t n = name.size();
    if (n < kMinNameLength || n > kMaxNameLength) return nullptr;
    for (std::size_t i = kGroups.start[n]; i < kGroups.start[n + 1]; ++i) {
        if (std::memcmp(kTable[i].name.data(), name.data(), n) == 0) return &kTable[i];
    }
    return nullptr;
}

}  // namespace quorv::ipc
