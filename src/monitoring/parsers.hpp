// Reading the answers of the sampling commands: cutting a script's output into sections and
// turning each section into numbers, and the formulas that make a sample of two snapshots. None
// of them fails: input that is malformed or missing gives zeros (or an absent CPU snapshot).
//
// Lines are split at line feeds (a carriage return before one is dropped; text after the last one
// is a line when it is not empty); fields are split at runs of Unicode white space; a number is
// decimal digits with an optional leading "+" that fit in 64 bits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/host_stats.hpp"

namespace quorv::monitoring {

// Clock ticks since boot, all of them and the idle ones (idle plus I/O wait).
struct CpuSnapshot {
    std::uint64_t total = 0;
    std::uint64_t idle = 0;
    bool operator==(const CpuSnapshot&) const = default;
};

// Byte counts summed over every interface but loopback.
struct NetSnapshot {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    bool operator==(const NetSnapshot&) const = default;
};

struct MemoryFigures {
    std::uint64_t total = 0;  // bytes
    std::uint64_t used = 0;   // bytes
    bool operator==(const MemoryFigures&) const = default;
};

// The text after the first line that is the sample marker (a login's banner stands before it);
// none when the answer has no such line.
std::optional<std::string_view> after_marker(std::string_view output);

// The pieces between the separators, wherever they stand; the line feeds around a separator stay.
// An output without one is one section, an empty output one empty section.
std::vector<std::string_view> split_sections(std::string_view output);

// The first line that begins "cpu " and carries at least five numbers; none without one.
std::optional<CpuSnapshot> parse_proc_stat(std::string_view text);
// The interface lines of the kernel's table, loopback and the two header lines left out.
NetSnapshot parse_net_dev(std::string_view text);
// MemTotal, and the used share: total less MemAvailable, or less free, buffers and cached where
// the kernel gives no MemAvailable.
MemoryFigures parse_meminfo(std::string_view text);
// The use percent of the first line after the first whose fifth field ends in "%".
double parse_df(std::string_view text);
// One session of `w -hs` or `who`: "user@tty" with " (origin)" when the line names one; none for
// a blank line.
std::optional<std::string> parse_user_line(std::string_view line);
// Every line's session, sorted by bytes, each once.
std::vector<std::string> parse_users(std::string_view text);

// The checked readings a sample is built from: none when the section does not parse or gives a
// value out of range (no MemTotal, a total of 0 or past 2^53 bytes, more available than total; no
// use percent or one outside 0 to 100; more sessions than kMaxSessions or a line past
// kMaxSessionLine bytes), so the figure is shown as absent rather than as a wrong number.
inline constexpr std::uint64_t kMaxFigure = std::uint64_t{1} << 53;
inline constexpr std::size_t kMaxSessions = 1000;
inline constexpr std::size_t kMaxSessionLine = 4096;
// parse_proc_stat's line, none when a count is past 2^53 ticks (the sum would wrap) or the idle
// ticks exceed the total.
std::optional<CpuSnapshot> read_proc_stat(std::string_view text);
std::optional<MemoryFigures> read_meminfo(std::string_view text);
std::optional<double> read_df(std::string_view text);
std::optional<std::vector<std::string>> read_users(std::string_view text);

struct CpuPercent {
    double percent = 0.0;
    CpuSnapshot baseline;  // the next cycle's baseline: the second snapshot
};
// The busy share between the two snapshots, rounded (halves away from zero); when the second shows
// no more ticks than the first, the share since the baseline (the previous cycle's second snapshot,
// zeros at first: the average since boot).
CpuPercent cpu_percent(CpuSnapshot first, CpuSnapshot second, CpuSnapshot baseline);

// The half second between the two snapshots of the WSL script.
inline constexpr std::chrono::nanoseconds kSnapshotInterval = std::chrono::milliseconds(500);

// Bytes per second from two readings of one counter taken `interval` apart; 0 when the counter
// went back (a reset). An interval of zero or less counts as kSnapshotInterval.
std::uint64_t net_rate(std::uint64_t first, std::uint64_t second,
                       std::chrono::nanoseconds interval = kSnapshotInterval);

// Used in percent of total; 0 for a total of 0.
double ram_percent(std::uint64_t total, std::uint64_t used);

// What a cycle measured besides the script's sections.
struct Snapshots {
    std::optional<CpuSnapshot> cpu1;
    std::optional<CpuSnapshot> cpu2;
    std::optional<NetSnapshot> net1;
    std::optional<NetSnapshot> net2;
    std::chrono::nanoseconds net_interval = kSnapshotInterval;
};

// The sample of an SSH cycle: the snapshots, and memory, disk and users from the light script's
// sections (the text after its marker; none when the script gave no marker line). CPU is absent
// without a second snapshot, the rates without both network snapshots. Replaces `baseline`.
HostStats ssh_sample(const Snapshots& snapshots, std::optional<std::string_view> script_output,
                     CpuSnapshot& baseline);

// The sample of one run of the full script (the text after its marker); none (and `baseline`
// untouched) when the output has fewer than seven sections.
std::optional<HostStats> wsl_sample(std::string_view script_output, CpuSnapshot& baseline);

}  // namespace quorv::monitoring
