// libFuzzer target: what a measured host prints for its sampling commands, over arbitrary text:
// the marker line, the sections, each section's reader, and the samples of an SSH cycle and of a
// WSL run built from them. Whatever the host prints, a figure is absent or within its range:
// memory total in 1 to 2^53 bytes with no more used than total, percentages within 0 to 100, at
// most kMaxSessions sessions sorted and each once, and CPU idle ticks within the total.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/parsers.hpp"

using namespace quorv::monitoring;

namespace {

void check_percent(const std::optional<double>& value) {
    if (value && !(*value >= 0.0 && *value <= 100.0)) __builtin_trap();
}

void check_users(const std::optional<std::vector<std::string>>& users) {
    if (!users) return;
    if (users->size() > kMaxSessions) __builtin_trap();
    if (std::adjacent_find(users->begin(), users->end(), std::greater_equal<>()) != users->end())
        __builtin_trap();
}

void check_stats(const HostStats& stats) {
    check_percent(stats.cpu);
    check_percent(stats.ram);
    check_percent(stats.disk);
    check_users(stats.users);
    if (stats.ramTotal && stats.ramUsed && *stats.ramUsed > *stats.ramTotal) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string_view> script = after_marker(output);
    const std::string_view text = script.value_or(output);

    if (const auto cpu = read_proc_stat(text); cpu && cpu->idle > cpu->total) __builtin_trap();
    if (const auto memory = read_meminfo(text))
        if (memory->total == 0 || memory->total > kMaxFigure || memory->used > memory->total)
            __builtin_trap();
    check_percent(read_df(text));
    check_users(read_users(text));
    (void)parse_net_dev(text);

    const std::vector<std::string_view> sections = split_sections(text);
    if (sections.empty()) __builtin_trap();
    Snapshots snapshots;
    snapshots.cpu1 = read_proc_stat(sections.front());
    snapshots.cpu2 = read_proc_stat(sections.back());
    snapshots.net1 = parse_net_dev(sections.front());
    snapshots.net2 = parse_net_dev(sections.back());
    CpuSnapshot baseline;
    check_stats(ssh_sample(snapshots, script, baseline));
    CpuSnapshot wsl_baseline;
    if (const auto stats = wsl_sample(text, wsl_baseline)) check_stats(*stats);
    return 0;
}
