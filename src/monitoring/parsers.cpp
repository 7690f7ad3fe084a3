/*
 * Turns the text of the sampling commands into a HostStats. The text after the marker line is cut
 * into sections, a reader makes figures of each, and combine() joins these with the CPU and
 * network snapshots. parse_meminfo() and parse_df() fall back to zeros on bad text, while their
 * read_ counterparts answer none, which combine() passes on as an absent figure. The CPU baseline
 * is the one state carried between cycles; the caller owns it and hands it in. Returned views
 * point into the caller's text, which must outlive them.
 */
#include "monitoring/parsers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "monitoring/sampling.hpp"
#include "text/utf8.hpp"

namespace quorv::monitoring {

namespace {

// Calls `each` with every line of `text`.
template <class F>
void for_each_line(std::string_view text, F each) {
    std::size_t start = 0;
    // A closing line feed adds no empty line, because the loop ends once start reaches the size;
    // an empty line in the middle is still passed to the callback.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            each(text.substr(start));
            return;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        start = end + 1;
    }
}

// The fields of `line`, split at runs of Unicode white space.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    std::size_t field_start = std::string_view::npos;
    while (pos < line.size()) {
        // Steps by whole code points, since white space outside ASCII takes several bytes.
        // field_start is npos between fields, so a run of blanks yields no empty field.
        const text::CodePoint cp = text::code_point_at(line, pos);
        if (text::is_white_space(cp.value)) {
            if (field_start != std::string_view::npos) {
                fields.push_back(line.substr(field_start, pos - field_start));
                field_start = std::string_view::npos;
            }
        } else if (field_start == std::string_view::npos) {
            field_start = pos;
        }
        pos += cp.length;
    }
    // A field that reaches the end of the line has no white space after it to close it.
    if (field_start != std::string_view::npos) fields.push_back(line.substr(field_start));
    return fields;
}

std::optional<std::uint64_t> unsigned_number(std::string_view field) {
    // from_chars takes no plus sign, so one is removed first; a second one makes the parse fail.
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    // The whole field must be consumed: "12kB" stops before the end and 2^64 sets ec, and both
    // give none.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The numbers among `fields`, the others skipped.
std::vector<std::uint64_t> numbers_of(const std::vector<std::string_view>& fields, std::size_t from = 0) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = from; i < fields.size(); ++i)
        if (auto n = unsigned_number(fields[i])) numbers.push_back(*n);
    return numbers;
}

// Unlike the integer form, this also accepts a minus, an exponent and the words inf and nan, so a
// caller that needs a range must check it, as read_df() does.
std::optional<double> decimal_number(std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty() || field.starts_with('+')) return std::nullopt;
    double value = 0.0;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string_view> after_marker(std::string_view output) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The line must equal the marker in full; a banner line that merely contains it is passed
        // over. A marker at the very end gives an empty view, which differs from none: it was
        // found, with nothing after it.
        if (line == kSampleMarker) return last ? std::string_view{} : output.substr(end + 1);
        if (last) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string_view> split_sections(std::string_view output) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (;;) {
        // Three separators give four pieces, empty ones included, so callers can compare the count
        // before they index. The separator must not be empty, or start would never move on.
        const std::size_t at = output.find(kSectionSeparator, start);
        if (at == std::string_view::npos) break;
        sections.push_back(output.substr(start, at - start));
        start = at + kSectionSeparator.size();
    }
    sections.push_back(output.substr(start));
    return sections;
}

std::optional<CpuSnapshot> parse_proc_stat(std::string_view text) {
    std::optional<CpuSnapshot> found;
    for_each_line(text, [&](std::string_view line) {
        // The blank after "cpu" keeps out the per-core lines such as "cpu0". A line with too few
        // numbers leaves found empty, so a later one can still be taken.
        if (found || !line.starts_with("cpu ")) return;
        const std::vector<std::uint64_t> numbers = numbers_of(fields_of(line), 1);
        if (numbers.size() < 5) return;
        CpuSnapshot snapshot;
        for (std::uint64_t n : numbers) snapshot.total += n;  // wraps
        // Index 3 is idle and 4 is I/O wait, counted after the label: "cpu 100 0 50 800 50" gives
        // a total of 1000 and an idle of 850.
        snapshot.idle = numbers[3] + numbers[4];
        found = snapshot;
    });
    return found;
}

NetSnapshot parse_net_dev(std::string_view text) {
    NetSnapshot sums;
    for_each_line(text, [&](std::string_view raw) {
        // The kernel pads interface names with leading blanks, so the prefix tests below need the
        // trimmed line.
        const std::string_view line = text::trim_white_space(raw);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        if (line.starts_with("lo:") || line.starts_with("Inter") || line.starts_with("face")) return;
        std::string_view counters = line.substr(colon + 1);
        // For a name that itself holds a colon, as in "eth0:1:", this leaves just "1", which is
        // too few numbers, so the line adds nothing to the sums.
        if (const std::size_t next = counters.find(':'); next != std::string_view::npos)
            counters = counters.substr(0, next);
        const std::vector<std::uint64_t> numbers = numbers_of(fields_of(counters));
        if (numbers.size() < 10) return;
        // The table lists eight receive columns before the transmit ones, and each group starts
        // with its bytes, hence the indexes 0 and 8.
        sums.received += numbers[0];  // wraps
        sums.sent += numbers[8];
    });
    return sums;
}

MemoryFigures parse_meminfo(std::string_view text) {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t buffers = 0;
    std::uint64_t cached = 0;
    std::uint64_t available = 0;
    bool available_seen = false;
    for_each_line(text, [&](std::string_view line) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 2) return;
        const std::uint64_t value = unsigned_number(fields[1]).value_or(0) * 1024;  // kB, wraps
        const std::string_view key = fields[0];
        if (key == "MemTotal:") {
            total = value;
        } else if (key == "MemFree:") {
            free = value;
        } else if (key == "Buffers:") {
            buffers = value;
        } else if (key == "Cached:") {
            cached = value;
        } else if (key == "MemAvailable:") {
            available = value;
            available_seen = true;
        }
    });
    // The flag tells a MemAvailable of 0 from a kernel that has no such line; testing the value
    // alone would mix up the two.
    const std::uint64_t reference = available_seen ? available : free + buffers + cached;
    // Held at 0, because the unsigned difference would otherwise wrap to a huge figure.
    return {total, reference > total ? 0 : total - reference};
}

double parse_df(std::string_view text) {
    bool first = true;
    std::optional<double> result;
    for_each_line(text, [&](std::string_view line) {
        // exchange() is true for the first line alone, the column header of df. Once a result is
        // set, later lines are ignored.
        if (std::exchange(first, false) || result) return;
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 5 || !fields[4].ends_with('%')) return;
        std::string_view percent = fields[4];
        percent.remove_suffix(1);
        result = decimal_number(percent).value_or(0.0);
    });
    return result.value_or(0.0);
}

std::optional<CpuSnapshot> read_proc_stat(std::string_view text) {
    // The line is chosen by its count of numbers and its values are checked afterwards, so an
    // oversized value gives none instead of a search for another line.
    std::optional<std::vector<std::uint64_t>> chosen;
    for_each_line(text, [&](std::string_view line) {
        if (chosen || !line.starts_with("cpu ")) return;
        std::vector<std::uint64_t> numbers = numbers_of(fields_of(line), 1);
        if (numbers.size() >= 5) chosen = std::move(numbers);
    });
    if (!chosen || chosen->size() > 64) return std::nullopt;  // the kernel writes ten
    CpuSnapshot snapshot;
    for (std::uint64_t n : *chosen) {
        if (n > kMaxFigure) return std::nullopt;
        snapshot.total += n;  // at most 64 numbers of 2^53: no wrap
    }
    snapshot.idle = (*chosen)[3] + (*chosen)[4];
    if (snapshot.idle > snapshot.total) return std::nullopt;
    return snapshot;
}

std::optional<MemoryFigures> read_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, free, buffers, cached, available;
    bool broken = false;
    for_each_line(text, [&](std::string_view line) {
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 2) return;
        std::optional<std::uint64_t>* slot = nullptr;
        const std::string_view key = fields[0];
        if (key == "MemTotal:")
            slot = &total;
        else if (key == "MemFree:")
            slot = &free;
        else if (key == "Buffers:")
            slot = &buffers;
        else if (key == "Cached:")
            slot = &cached;
        else if (key == "MemAvailable:")
            slot = &available;
        // Other keys are left before their value is read, so odd text there cannot reject the
        // section.
        if (!slot) return;
        const std::optional<std::uint64_t> kb = unsigned_number(fields[1]);
        // Compared before the multiplication, so the limit is 2^43 kB and the product stays at or
        // below 2^53. A bad value for one of the five keys rejects the section, even a bad Cached
        // when MemAvailable is present.
        if (!kb || *kb > kMaxFigure / 1024) {
            broken = true;
            return;
        }
        *slot = *kb * 1024;
    });
    if (broken || !total || *total == 0) return std::nullopt;
    std::uint64_t reference = 0;
    if (available) {
        reference = *available;
    } else if (free) {
        // Each term is at most 2^53, so the sum cannot wrap. Missing buffers or cached count as 0,
        // but MemFree is required.
        reference = *free + buffers.value_or(0) + cached.value_or(0);
    } else {
        return std::nullopt;
    }
    // More available than total is contradictory, and the subtraction below would wrap.
    if (reference > *total) return std::nullopt;
    return MemoryFigures{*total, *total - reference};
}

std::optional<double> read_df(std::string_view text) {
    bool first = true;
    bool decided = false;
    std::optional<double> result;
    for_each_line(text, [&](std::string_view line) {
        if (std::exchange(first, false) || decided) return;
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 5 || !fields[4].ends_with('%')) return;
        // Set before the value is checked: the first line with a percent field decides. A "120%"
        // there gives none, and a later line cannot stand in for it.
        decided = true;
        std::string_view percent = fields[4];
        percent.remove_suffix(1);
        const std::optional<double> value = decimal_number(percent);
        if (value && std::isfinite(*value) && *value >= 0.0 && *value <= 100.0) result = value;
    });
    return result;
}

std::optional<std::vector<std::string>> read_users(std::string_view text) {
    // An empty text ends as an empty list, meaning no sessions, which is a different answer from
    // none.
    std::vector<std::string> users;
    bool broken = false;
    for_each_line(text, [&](std::string_view line) {
        // for_each_line() cannot be stopped early, so the flag turns the remaining calls into
        // no-ops.
        if (broken) return;
        if (line.size() > kMaxSessionLine) {
            broken = true;
            return;
        }
        if (auto entry = parse_user_line(line)) users.push_back(std::move(*entry));
        // Counted before duplicates are dropped, so 1001 equal sessions are refused as well.
        if (users.size() > kMaxSessions) broken = true;
    });
    if (broken) return std::nullopt;
    std::sort(users.begin(), users.end());
    // unique() removes equal neighbours only, so the sort has to come first.
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

std::optional<std::string> parse_user_line(std::string_view raw) {
    const std::string_view line = text::trim_white_space(raw);
    if (line.empty()) return std::nullopt;
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.size() == 1) return std::string(fields[0]);
    std::optional<std::string_view> origin;
    // Searched from the end, where who prints the origin in brackets: "root pts/0 (box)" becomes
    // "root@pts/0 (box)".
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (it->size() >= 2 && it->starts_with('(') && it->ends_with(')')) {
            origin = it->substr(1, it->size() - 2);
            break;
        }
    }
    // Without brackets, the third field is taken as the origin if it has a dot or a colon, as a
    // display does: "root tty1 :0" becomes "root@tty1 (:0)".
    if (!origin && fields.size() >= 3 && fields[2].find_first_of(".:") != std::string_view::npos)
        origin = fields[2];
    std::string entry;
    entry.append(fields[0]).append("@").append(fields[1]);
    if (origin) entry.append(" (").append(*origin).append(")");
    return entry;
}

std::vector<std::string> parse_users(std::string_view text) {
    std::vector<std::string> users;
    for_each_line(text, [&](std::string_view line) {
        if (auto entry = parse_user_line(line)) users.push_back(std::move(*entry));
    });
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

CpuPercent cpu_percent(CpuSnapshot first, CpuSnapshot second, CpuSnapshot baseline) {
    auto share = [](std::uint64_t ticks, std::uint64_t busy) {
        return std::round(static_cast<double>(busy) / static_cast<double>(ticks) * 100.0);
    };
    double percent = 0.0;
    if (second.total > first.total) {
        const std::uint64_t ticks = second.total - first.total;
        // Busy is the ticks less the growth in idle. From {1000, 800} to {1200, 950} that is 200 -
        // 950 + 800 = 50, or 25 percent; the unsigned step below zero wraps and comes back. If
        // idle grew by more than the ticks, the result stays huge, and combine() drops it as past
        // 100.
        percent = share(ticks, ticks - second.idle + first.idle);
    } else if (second.total > baseline.total) {
        const std::uint64_t ticks = second.total - baseline.total;
        percent = share(ticks, ticks - second.idle + baseline.idle);
    }
    return {percent, second};
}

std::uint64_t net_rate(std::uint64_t first, std::uint64_t second, std::chrono::nanoseconds interval) {
    if (second < first) return 0;
    if (interval <= std::chrono::nanoseconds::zero()) interval = kSnapshotInterval;
    using Wide = unsigned __int128;
    // The product needs 128 bits: a 64-bit difference times 10^9 can pass 2^64. For example, 1500
    // bytes in 600 ms give 1500 * 10^9 / (6 * 10^8) = 2500 per second.
    const Wide per_second =
        static_cast<Wide>(second - first) * 1'000'000'000u / static_cast<Wide>(interval.count());
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    return per_second > kMax ? kMax : static_cast<std::uint64_t>(per_second);
}

double ram_percent(std::uint64_t total, std::uint64_t used) {
    if (total == 0) return 0.0;
    return static_cast<double>(used) / static_cast<double>(total) * 100.0;
}

namespace {

std::optional<std::uint64_t> in_range(std::uint64_t rate) {
    if (rate > kMaxFigure) return std::nullopt;
    return rate;
}

// The sections that are missing are passed as none: their figures are absent.
HostStats combine(const Snapshots& s, std::optional<std::string_view> memory,
                  std::optional<std::string_view> disk, std::optional<std::string_view> users,
                  CpuSnapshot& baseline) {
    HostStats stats;
    // Zeros stand in for a missing snapshot. Without the first, the share is the average since
    // boot; without the second, the percent is 0 and the check below discards it.
    const CpuPercent cpu =
        cpu_percent(s.cpu1.value_or(CpuSnapshot{}), s.cpu2.value_or(CpuSnapshot{}), baseline);
    // Replaced even when the CPU figure ends up absent. After a missing second snapshot it is
    // zeros, so a fallback in the next cycle measures from boot.
    baseline = cpu.baseline;
    // Without a second reading there is nothing measured this cycle; a share past 100 comes of
    // counters that went back.
    if (s.cpu2 && std::isfinite(cpu.percent) && cpu.percent >= 0.0 && cpu.percent <= 100.0)
        stats.cpu = cpu.percent;
    else
        stats.cpu = std::nullopt;
    // A rate needs both readings; with one replaced by zeros, the whole count since boot would
    // pass for one interval's traffic.
    if (s.net1 && s.net2) {
        stats.netUp = in_range(net_rate(s.net1->sent, s.net2->sent, s.net_interval));
        stats.netDown = in_range(net_rate(s.net1->received, s.net2->received, s.net_interval));
    } else {
        stats.netUp = std::nullopt;
        stats.netDown = std::nullopt;
    }
    // The three memory figures come from one reading and are present or absent together.
    const std::optional<MemoryFigures> mem = memory ? read_meminfo(*memory) : std::nullopt;
    if (mem) {
        stats.ramTotal = mem->total;
        stats.ramUsed = mem->used;
        stats.ram = ram_percent(mem->total, mem->used);
    } else {
        stats.ramTotal = std::nullopt;
        stats.ramUsed = std::nullopt;
        stats.ram = std::nullopt;
    }
    stats.disk = disk ? read_df(*disk) : std::nullopt;
    stats.users = users ? read_users(*users) : std::nullopt;
    return stats;
}

}  // namespace

HostStats ssh_sample(const Snapshots& snapshots, std::optional<std::string_view> script_output,
                     CpuSnapshot& baseline) {
    // The snapshots came from separate commands, so CPU and rates survive a script answer without
    // a marker.
    if (!script_output) return combine(snapshots, std::nullopt, std::nullopt, std::nullopt, baseline);
    const std::vector<std::string_view> sections = split_sections(*script_output);
    // Exactly the script's sections, or the sections cannot be told apart.
    if (sections.size() != kLightSections)
        return combine(snapshots, std::nullopt, std::nullopt, std::nullopt, baseline);
    return combine(snapshots, sections[0], sections[1], sections[2], baseline);
}

std::optional<HostStats> wsl_sample(std::string_view script_output, CpuSnapshot& baseline) {
    const std::vector<std::string_view> sections = split_sections(script_output);
    // Returns before combine() runs, so an output with the wrong number of sections leaves the
    // baseline as it was.
    if (sections.size() != kFullSections) return std::nullopt;
    Snapshots s;
    s.cpu1 = read_proc_stat(sections[0]);
    s.cpu2 = read_proc_stat(sections[1]);
    s.net1 = parse_net_dev(sections[2]);
    s.net2 = parse_net_dev(sections[3]);
    // Both readings come out of one run and carry no times of their own, so the script's nominal
    // pause is used.
    s.net_interval = kSnapshotInterval;
    return combine(s, sections[4], sections[5], sections[6], baseline);
}

}  // namespace quorv::monitoring
