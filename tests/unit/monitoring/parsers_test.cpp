// The parsers and formulas of the sampling commands' output: every rule as a table, this machine's
// own outputs of the commands, and input that is broken in every way we could think of.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "monitoring/parsers.hpp"
#include "monitoring/sampling.hpp"

namespace quorv::monitoring {
namespace {

using namespace std::chrono_literals;

// Runs the command through the shell and returns its standard output. The exit status is dropped
// and standard error is not collected, so a command that fails without printing looks the same as
// one with nothing to say; a pipe that cannot be opened also gives an empty string.
std::string sh_output(const char* command) {
    std::string out;
    FILE* pipe = ::popen(command, "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// The section count is compared and not the contents, so a command that prints nothing on this
// machine still passes as long as the separators around it are there.
TEST(SamplingTexts, AreTheScriptsTheHostRuns) {
    // Each script, run by a real shell, gives its sections.
    for (auto [script, sections] :
         {std::pair{kFullSamplingScript, kFullSections}, std::pair{kLightSamplingScript, kLightSections}}) {
        // The quoted heredoc delimiter keeps the outer shell from expanding anything in the
        // script, and the double quotes around the substitution pass it to the inner sh as one
        // argument. Without them, the quotes and variables in the script would be read by the
        // wrong shell.
        const std::string command =
            "sh -c \"$(cat <<'QUORV_EOF'\n" + std::string(script) + "\nQUORV_EOF\n)\"";
        const std::string output = sh_output(command.c_str());
        EXPECT_EQ(split_sections(output).size(), sections) << output;
    }
}

// n separators give n + 1 sections, so even empty output has one section and a separator at the
// very end adds an empty one. Nothing is trimmed: a line feed after a separator stays at the head
// of the next section, which the section parsers have to cope with. The sections are views, so the
// output must outlive them.
TEST(SplitSections, CutsAtEverySeparatorWhereverItStands) {
    struct Case {
        std::string_view output;
        std::vector<std::string_view> sections;
    };
    const Case cases[] = {
        {"", {""}},
        {"no separator\n", {"no separator\n"}},
        {"a\n===QUORV_SEP===\nb\n", {"a\n", "\nb\n"}},
        {"a===QUORV_SEP===b===QUORV_SEP===", {"a", "b", ""}},
        {"x ===QUORV_SEP=== y", {"x ", " y"}},
        {"===QUORV_SEP======QUORV_SEP===", {"", "", ""}},
        {"==QUORV_SEP===", {"==QUORV_SEP==="}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_sections(c.output), c.sections) << c.output;
}

// The total is the sum of all the numbers on the line, the idle part is the fourth plus the fifth.
// For "1 2 3 4 5" that is 15 in total and 4 + 5 = 9 idle.
TEST(ParseProcStat, TakesTheFirstAggregateLineWithFiveNumbers) {
    struct Case {
        std::string_view text;
        std::optional<CpuSnapshot> snapshot;
    };
    const Case cases[] = {
        {"cpu  100 0 100 800 0 0 0 0 0 0\n", CpuSnapshot{1000, 800}},
        {"cpu  150 0 150 850 0 0 0 0 0 0", CpuSnapshot{1150, 850}},
        {"cpu  1 2 3 4 5\n", CpuSnapshot{15, 9}},
        // Four numbers are not enough; the next line is used.
        {"cpu  1 2 3 4\ncpu  1 1 1 1 1\n", CpuSnapshot{5, 2}},
        // A per-processor line never counts, even first.
        {"cpu0 9 9 9 9 9\ncpu  1 2 3 4 5\n", CpuSnapshot{15, 9}},
        {"cpu0 9 9 9 9 9\n", std::nullopt},
        // "cpu" without the blank.
        {"cpu\t1 2 3 4 5\n", std::nullopt},
        {"cpu ", std::nullopt},
        {"cpu", std::nullopt},
        {"", std::nullopt},
        // Fields that do not parse are skipped: a minus sign, a lone plus, overflow, letters.
        {"cpu  -1 + 18446744073709551616 x 1 2 3 4 5\n", CpuSnapshot{15, 9}},
        {"cpu  +1 +2 +3 +4 +5\n", CpuSnapshot{15, 9}},
        // Sums wrap.
        {"cpu  18446744073709551615 1 0 0 0\n", CpuSnapshot{0, 0}},
        {"cpu  1 2 3 4 5\r\n", CpuSnapshot{15, 9}},
        // Unicode white space separates fields too (U+00A0, U+3000).
        {"cpu \xC2\xA0"
         "1\xE3\x80\x80"
         "2 3 4 5",
         CpuSnapshot{15, 9}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_proc_stat(c.text), c.snapshot) << c.text;
}

// The sampling commands' outputs as this machine printed them (a 15-core virtual machine whose
// network is loopback only; `w -hs` and `who` print nothing here: there is no utmp file).
constexpr std::string_view kCapturedCpu =
    "cpu  26536292 21769333 10921965 50427366 3336533 0 325977 1427288 0 0\n";
// Here loopback is the busiest interface and ifb0 adds zeros, so the expected sums are those of
// eth0 alone. Counting loopback by mistake would be off by a wide margin.
constexpr std::string_view kCapturedNet =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n"
    "    lo: 180443722348 61530574    0    0    0     0          0         0 180443722348 61530574    0    0 "
    "   "
    "0     0       0          0\n"
    "  ifb0:       0       0    0    0    0     0          0         0        0       0    0    0    0     0 "
    "      "
    "0          0\n"
    "  eth0: 5843491762  514130    0    0    0     0          0         0 62187685  505683    0    0    0    "
    " 0       "
    "0          0\n";
constexpr std::string_view kCapturedMeminfo =
    "MemTotal:       24680700 kB\nMemFree:        16851296 kB\nMemAvailable:   23640828 kB\n"
    "Buffers:          183232 kB\nCached:          6419400 kB\nSwapCached:            0 kB\n";
constexpr std::string_view kCapturedDf =
    "Filesystem     1024-blocks     Used Available Capacity Mounted on\n"
    "/dev/vda         264212084 55336564  45000624      56% /\n";

TEST(CapturedOutputs, ParseAsTheMachineShowedThem) {
    // The zero columns are left out of the expected sum. The idle part is again the fourth and
    // fifth numbers added together.
    EXPECT_EQ(parse_proc_stat(kCapturedCpu),
              (CpuSnapshot{26536292u + 21769333u + 10921965u + 50427366u + 3336533u + 325977u + 1427288u,
                           50427366u + 3336533u}));
    EXPECT_EQ(parse_net_dev(kCapturedNet), (NetSnapshot{5843491762u, 62187685u}));
    // Used is the total less MemAvailable: 24680700 - 23640828 = 1039872 kB, turned into bytes by
    // 1024.
    EXPECT_EQ(parse_meminfo(kCapturedMeminfo),
              (MemoryFigures{24680700ull * 1024u, (24680700ull - 23640828u) * 1024u}));
    EXPECT_EQ(parse_df(kCapturedDf), 56.0);
    EXPECT_TRUE(parse_users("").empty());
    // As one script output, after the separator's line feed.
    const std::string light =
        std::string(kCapturedMeminfo) + "===QUORV_SEP===\n" + std::string(kCapturedDf) + "===QUORV_SEP===\n";
    Snapshots none;
    CpuSnapshot baseline;
    // With no snapshots passed in, the figures checked here come from the script's sections alone.
    // The last section holds just a line feed, which must give an empty user list and not an
    // absent one.
    const HostStats stats = ssh_sample(none, light, baseline);
    EXPECT_EQ(stats.disk, 56.0);
    EXPECT_EQ(stats.ramTotal, 24680700ull * 1024u);
    EXPECT_EQ(stats.users, std::vector<std::string>{});
}

TEST(ParseProcStat, ReadsThisMachinesLine) {
    const std::string line = sh_output("head -1 /proc/stat");
    auto snapshot = parse_proc_stat(line);
    ASSERT_TRUE(snapshot) << line;
    // A running machine has spent some ticks on work, so the total has to exceed the idle part.
    EXPECT_GT(snapshot->total, snapshot->idle);
}

constexpr std::string_view kNetHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

// The first number after the colon is the bytes received and the ninth the bytes sent, so "1 2 3 4
// 5 6 7 8 9 10" gives 1 and 9. Sums over several interfaces wrap like any unsigned 64-bit value:
// 18446744073709551615 + 2 ends at 1 in the last case.
TEST(ParseNetDev, SumsTheInterfacesButLoopback) {
    struct Case {
        std::string text;
        NetSnapshot sums;
    };
    const std::string sixteen = "1000 1 0 0 0 0 0 0 2000 1 0 0 0 0 0 0";
    const Case cases[] = {
        {std::string(kNetHeader) + "  eth0: " + sixteen + "\n", {1000, 2000}},
        {std::string(kNetHeader) + "    lo: " + sixteen + "\n  eth0: " + sixteen + "\n  eth1: " + sixteen +
             "\n",
         {2000, 4000}},
        // Fewer than ten numbers add nothing.
        {"eth0: 1 2 3 4 5 6 7 8 9\n", {0, 0}},
        {"eth0: 1 2 3 4 5 6 7 8 9 10\n", {1, 9}},
        // Names that begin like the header lines are skipped like them.
        {"Interx: " + sixteen + "\nfaceplate: " + sixteen + "\n", {0, 0}},
        // Counters stop at a second colon.
        {"eth0:1 2 3 4 5 6 7 8 9 10:11\n", {1, 9}},
        {"eth0:1 2 3 4 5:6 7 8 9 10\n", {0, 0}},
        {"no colon at all 1 2 3 4 5 6 7 8 9 10\n", {0, 0}},
        {"", {0, 0}},
        {"eth0: " + sixteen + "\r\n", {1000, 2000}},
        {"eth0: 18446744073709551615 0 0 0 0 0 0 0 1 0\neth1: 2 0 0 0 0 0 0 0 1 0\n", {1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_net_dev(c.text), c.sums) << c.text;
}

TEST(ParseNetDev, ReadsThisMachinesTable) {
    const std::string table = sh_output("cat /proc/net/dev");
    const NetSnapshot sums = parse_net_dev(table);
    // Only loopback: nothing; otherwise no more than the whole table holds.
    const NetSnapshot with_loopback = parse_net_dev(std::string(table).replace(table.find("lo:"), 3, "lx:"));
    EXPECT_GE(with_loopback.received, sums.received);
    EXPECT_GT(with_loopback.received, 0u);
}

// With MemAvailable, used is 1000 - 600 = 400 kB, or 409600 bytes. Without it, used is 1000 - (100
// + 50 + 50) = 800 kB, or 819200 bytes; the SwapCached line must not be taken for Cached, or the
// result would be smaller. With neither source, the whole total counts as used.
TEST(ParseMeminfo, UsesMemAvailableElseFreeBuffersAndCached) {
    struct Case {
        std::string_view text;
        MemoryFigures figures;
    };
    const Case cases[] = {
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\nBuffers: 50 kB\nCached: 50 kB\n",
         {1024000, 409600}},
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 50 kB\nSwapCached: 500 kB\n",
         {1024000, 819200}},
        {"MemTotal: 1000 kB\n", {1024000, 1024000}},
        // A reference above the total gives 0 used.
        {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", {1024000, 0}},
        // A later line replaces an earlier one; a value that does not parse is 0.
        {"MemTotal: 1 kB\nMemTotal: 1000 kB\nMemAvailable: x kB\n", {1024000, 1024000}},
        {"MemTotal:\nMemFree: 5\n", {0, 0}},
        {"memtotal: 1000 kB\n", {0, 0}},
        {"", {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_meminfo(c.text), c.figures) << c.text;
}

TEST(ParseMeminfo, ReadsThisMachinesTable) {
    const std::string table = sh_output("cat /proc/meminfo");
    const MemoryFigures figures = parse_meminfo(table);
    EXPECT_GT(figures.total, 0u);
    EXPECT_LE(figures.used, figures.total);
    // The kernel gives the total in kB, so a remainder would mean that the conversion to bytes
    // went wrong.
    EXPECT_EQ(figures.total % 1024, 0u);
}

// The first line is passed over whatever it holds, even when it is empty or already a data line.
// After it, the first line whose fifth field ends in "%" decides, and a value that does not parse
// gives 0. That is why "short 1 2 3%", with four fields, is passed over and the line after it
// gives 4.
TEST(ParseDf, TakesTheFifthFieldOfTheFirstLineAfterTheHeader) {
    struct Case {
        std::string_view text;
        double disk;
    };
    const Case cases[] = {
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 50 50 50% /\n", 50.0},
        // A section that starts with the line feed after a separator: the empty line is skipped,
        // the header passed over.
        {"\nFilesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 50 50 37% /\n", 37.0},
        // A header whose fifth title ends in "%" decides, and does not parse.
        {"\nFilesystem 1024-blocks Used Available Use% Mounted on\n/dev/sda1 100 50 50 50% /\n", 0.0},
        {"header\n/dev/sda1 100 50 50 12.5% /\n", 12.5},
        {"header\nshort 1 2 3%\n/dev/x 1 2 3 4% /\n", 4.0},
        {"header\n/dev/x 1 2 3 x% /\n", 0.0},
        {"header\n/dev/x 1 2 3 % /\n", 0.0},
        {"/dev/x 1 2 3 50% /\n", 0.0},
        {"", 0.0},
        {"header\r\n/dev/x 1 2 3 9%\r\n", 9.0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_df(c.text), c.disk) << c.text;
}

// awk picks the fifth field of the second line on its own, so the two results come from separate
// readings of df. The percentage may not change between the two runs, and stod throws if awk
// printed nothing.
TEST(ParseDf, MatchesThisMachinesDf) {
    const std::string out = sh_output("df -P / 2>/dev/null");
    const std::string percent = sh_output("df -P / | awk 'NR==2 { sub(\"%\", \"\", $5); print $5 }'");
    EXPECT_EQ(parse_df(out), std::stod(percent)) << out;
}

// The lines mix two layouts, one with the origin as the third field and one with it in parentheses
// at the end. The two equal bob lines become one entry, and the result is sorted and not in input
// order.
TEST(ParseUsers, BuildsSortedDistinctSessions) {
    const std::string_view lines =
        "root     pts/0    192.0.2.10       10:00    1.00s  0.01s w\n"
        "root     pts/1        2024-01-01 10:00 (198.51.100.7)\n"
        "bob      tty1     -                09:00    3:00m  0.02s -bash\n"
        "bob      tty1     -                09:00    3:00m  0.02s -bash\n";
    const std::vector<std::string> expected{"bob@tty1", "root@pts/0 (192.0.2.10)",
                                            "root@pts/1 (198.51.100.7)"};
    EXPECT_EQ(parse_users(lines), expected);
}

// An origin in parentheses is preferred, even over a third field with a colon such as 10:02.
// Without one, the third field is taken if it looks like an address; later fields are not
// searched, so the "0.1s" after a "-" gives no origin. A lone "(" does not count as parentheses.
TEST(ParseUserLine, FindsTheOrigin) {
    struct Case {
        std::string_view line;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   \t ", std::nullopt},
        {"alice", "alice"},
        {"  alice  ", "alice"},
        {"alice pts/3", "alice@pts/3"},
        {"alice pts/3 10:02 (host.example)", "alice@pts/3 (host.example)"},
        // The last field in parentheses wins; empty parentheses give an empty origin.
        {"alice pts/3 (a) (b)", "alice@pts/3 (b)"},
        {"alice pts/3 2024 ()", "alice@pts/3 ()"},
        {"alice pts/3 (", "alice@pts/3"},
        // An idle time with a colon is taken as the origin.
        {"alice tty2 3:00m 0.1s bash", "alice@tty2 (3:00m)"},
        {"alice tty2 - 0.1s bash", "alice@tty2"},
        {"alice tty2 ::1", "alice@tty2 (::1)"},
        {"alice tty2\r", "alice@tty2"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_user_line(c.line), c.entry) << c.line;
}

// The command is the tail of the light script from its last "w -hs" on, so the listing is tried
// exactly as the script runs it.
TEST(ParseUsers, EmptyOnThisMachine) {
    // No utmp file here: w and who print nothing.
    const std::string out =
        sh_output(std::string(kLightSamplingScript.substr(kLightSamplingScript.rfind("w -hs"))).c_str());
    for (const std::string& entry : parse_users(out)) EXPECT_NE(entry.find('@'), std::string::npos) << entry;
    EXPECT_TRUE(out.empty()) << "this machine has a utmp file: " << out;
    EXPECT_TRUE(parse_users("\n\n  \n").empty());
}

// The percentage is the busy share of the ticks between the snapshots. From {1000, 800} to {1150,
// 850} there are 150 ticks, 50 of them idle, so 100 / 150 gives 67 after rounding. When neither
// the snapshots nor the baseline offer new ticks, the result is 0 and nothing is divided by zero.
TEST(CpuPercent, FollowsTheTwoSnapshotsElseTheBaseline) {
    struct Case {
        CpuSnapshot first, second, baseline;
        double percent;
    };
    const Case cases[] = {
        {{1000, 800}, {1150, 850}, {0, 0}, 67.0},
        // No new ticks: the share since the baseline; at first the average since boot.
        {{1150, 850}, {1150, 850}, {1000, 800}, 67.0},
        {{1000, 500}, {1000, 500}, {0, 0}, 50.0},
        {{1000, 500}, {0, 0}, {0, 0}, 0.0},
        {{0, 0}, {1000, 250}, {0, 0}, 75.0},
        {{2000, 0}, {1000, 0}, {1000, 0}, 0.0},
        // Halves round away from zero.
        {{0, 0}, {8, 7}, {0, 0}, 13.0},  // 12.5
        {{0, 0}, {8, 1}, {0, 0}, 88.0},  // 87.5
        {{0, 0}, {8, 5}, {0, 0}, 38.0},  // 37.5
    };
    for (const Case& c : cases) {
        const CpuPercent got = cpu_percent(c.first, c.second, c.baseline);
        EXPECT_EQ(got.percent, c.percent) << c.first.total << " " << c.second.total;
        // The second snapshot comes back as the next baseline in every case, also when the
        // percentage fell back to 0.
        EXPECT_EQ(got.baseline, c.second);
    }
}

// The rate is the difference scaled to one second: 1500 bytes in 750 ms are 2000 per second. A
// counter that went back gives 0 and not a huge wrapped difference, and a rate too large for 64
// bits stops at the maximum.
TEST(NetRate, PerSecondOverTheMeasuredInterval) {
    struct Case {
        std::uint64_t first, second;
        std::chrono::nanoseconds interval;
        std::uint64_t rate;
    };
    const Case cases[] = {
        {5000, 6000, 500ms, 2000},
        {5000, 4000, 500ms, 0},  // a counter reset
        {5000, 5000, 500ms, 0},
        {0, 1000, 1s, 1000},
        {0, 1500, 750ms, 2000},
        {0, 1000, 0ns, 2000},  // no interval: the nominal half second
        {0, UINT64_MAX, 500ms, UINT64_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(net_rate(c.first, c.second, c.interval), c.rate) << c.second;
    // Left out, the interval counts as half a second, so 1000 bytes again make 2000 per second.
    EXPECT_EQ(net_rate(5000, 6000), 2000u);
}

// The total is the first argument and the used part the second; a total of 0 gives 0 and avoids
// the division. One third has no exact double, hence the tolerant comparison on the last line.
TEST(RamPercent, IsUsedOverTotal) {
    EXPECT_EQ(ram_percent(0, 10), 0.0);
    EXPECT_EQ(ram_percent(1000, 250), 25.0);
    EXPECT_DOUBLE_EQ(ram_percent(3, 1), 100.0 / 3.0);
}

// 250 of 1000 kB are used, which gives an exact 25 percent in the tests below.
constexpr std::string_view kMeminfo = "MemTotal: 1000 kB\nMemAvailable: 750 kB\n";
constexpr std::string_view kDf =
    "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/vda 10 5 5 56% /\n";

// All the inputs are good here, so each figure can be traced to its source: CPU and network to the
// snapshots, memory, disk and users to the script's three sections.
TEST(SshSample, CombinesSnapshotsAndSections) {
    Snapshots s;
    s.cpu1 = CpuSnapshot{1000, 800};
    s.cpu2 = CpuSnapshot{1150, 850};
    s.net1 = NetSnapshot{5000, 1000};
    s.net2 = NetSnapshot{6000, 1500};
    // Received grows by 1000 and sent by 500 within this half second, hence 2000 down and 1000 up
    // per second. Exchanging the two directions would fail the checks.
    s.net_interval = 500ms;
    const std::string output = std::string(kMeminfo) + "===QUORV_SEP===\n" + std::string(kDf) +
                               "===QUORV_SEP===\nbob tty1 -\nann pts/0 (192.0.2.1)\n";
    CpuSnapshot baseline;
    const HostStats stats = ssh_sample(s, output, baseline);
    EXPECT_EQ(stats.cpu, 67.0);
    EXPECT_EQ(stats.ramTotal, 1024000u);
    EXPECT_EQ(stats.ramUsed, 256000u);
    EXPECT_EQ(stats.ram, 25.0);
    EXPECT_EQ(stats.disk, 56.0);
    EXPECT_EQ(stats.users, (std::vector<std::string>{"ann@pts/0 (192.0.2.1)", "bob@tty1"}));
    EXPECT_EQ(stats.netDown, 2000u);
    EXPECT_EQ(stats.netUp, 1000u);
    // The baseline is passed by reference and moves on to the second snapshot, ready for the next
    // sample.
    EXPECT_EQ(baseline, (CpuSnapshot{1150, 850}));
}

TEST(SshSample, WithoutTheScriptsSectionsEveryFigureIsAbsent) {
    // Without separators, with one too many, or without the marker line: the sections cannot be
    // told apart, so nothing of the script is read; no snapshots give no CPU and no rates.
    Snapshots none;
    const std::string sep = "===QUORV_SEP===\n";
    const std::string m(kMeminfo), d(kDf);
    // Three separators make four sections where three are expected. The memory and disk texts in
    // it are well formed, so it is the count alone that rules them out.
    std::string garbled = m + sep;
    garbled += d;
    garbled += sep;
    garbled += sep;
    garbled += "x\n";
    for (const std::optional<std::string>& output :
         {std::optional<std::string>(m + d), std::optional<std::string>(garbled),
          std::optional<std::string>(std::nullopt)}) {
        CpuSnapshot baseline;
        // The view points into the loop's string, which lives until the sample has been built.
        const HostStats stats =
            ssh_sample(none, output ? std::optional<std::string_view>(*output) : std::nullopt, baseline);
        EXPECT_EQ(stats.ramTotal, std::nullopt);
        EXPECT_EQ(stats.ram, std::nullopt);
        EXPECT_EQ(stats.disk, std::nullopt);
        EXPECT_EQ(stats.users, std::nullopt);
        EXPECT_EQ(stats.cpu, std::nullopt);
        EXPECT_EQ(stats.netUp, std::nullopt);
        EXPECT_EQ(stats.netDown, std::nullopt);
    }
}

// The marker has to be a line of its own, with or without a carriage return, and what stands
// before it is dropped. A login banner with lines that look like readings therefore cannot be
// taken for the sample. A marker with nothing after it gives an empty body, while a missing marker
// gives none, and a second marker is ordinary text.
TEST(AfterMarker, ReadsAfterTheFirstMarkerLine) {
    struct Case {
        std::string_view output;
        std::optional<std::string_view> body;
    };
    const Case cases[] = {
        {"===QUORV_SAMPLE===\ncpu  1 2 3 4 5\n", "cpu  1 2 3 4 5\n"},
        {"Welcome!\ncpu  1 1 1\n/dev/x 1 1 1 99% /\n===QUORV_SAMPLE===\r\nbody\n", "body\n"},
        {"===QUORV_SAMPLE===", ""},
        {"banner ===QUORV_SAMPLE===\nbody\n", std::nullopt},
        {"no marker at all\n", std::nullopt},
        {"", std::nullopt},
        {"===QUORV_SAMPLE===\na\n===QUORV_SAMPLE===\nb\n", "a\n===QUORV_SAMPLE===\nb\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(after_marker(c.output), c.body) << c.output;
    // The marker is echoed first and the command follows after a semicolon, so the command's
    // output starts right after the marker line.
    EXPECT_EQ(marked(kCpuSnapshotCommand), "echo '===QUORV_SAMPLE==='; head -1 /proc/stat");
}

// These readers are stricter than the parse functions above: where those give 0 or a wrapped sum,
// these give no value. For 1000 kB in total and 2000 kB available, parse_meminfo reports 0 used
// and read_meminfo nothing.
TEST(CheckedReadings, OutOfRangeOrUnparsableSectionsAreAbsent) {
    struct MemCase {
        std::string_view text;
        std::optional<MemoryFigures> figures;
    };
    // Without MemAvailable the second case falls back to free, buffers and cached: 1000 - (100 +
    // 100 + 50) = 750 kB, or 768000 bytes.
    const MemCase mem[] = {
        {"MemTotal: 1000 kB\nMemAvailable: 750 kB\n", MemoryFigures{1024000, 256000}},
        {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 100 kB\nCached: 50 kB\n",
         MemoryFigures{1024000, 768000}},
        {"MemAvailable: 750 kB\n", std::nullopt},                                   // no total
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},                     // a total of zero
        {"MemTotal: 18446744073709551615 kB\nMemAvailable: 1 kB\n", std::nullopt},  // wraps at x1024
        {"MemTotal: 9007199254740992 kB\nMemAvailable: 1 kB\n", std::nullopt},      // past 2^53 bytes
        {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", std::nullopt},               // more available than all
        {"MemTotal: lots kB\nMemAvailable: 1 kB\n", std::nullopt},
        {"MemTotal: 1000 kB\n", std::nullopt},  // nothing to tell the used share by
    };
    for (const MemCase& c : mem) EXPECT_EQ(read_meminfo(c.text), c.figures) << c.text;

    EXPECT_EQ(read_proc_stat("cpu  100 0 100 800 0 0 0 0 0 0\n"), (CpuSnapshot{1000, 800}));
    EXPECT_EQ(read_proc_stat("cpu  18446744073709551615 1 1 1 1 1\n"), std::nullopt);  // would wrap
    EXPECT_EQ(read_proc_stat("cpu  x y z\n"), std::nullopt);
    EXPECT_EQ(read_proc_stat("garbage\n"), std::nullopt);

    struct DfCase {
        std::string_view text;
        std::optional<double> percent;
    };
    // A true 0% is a reading and stays 0, while a missing line gives no value; parse_df returns 0
    // for both. Numbers outside 0 to 100 and "nan" are refused even though they can be parsed.
    const DfCase df[] = {
        {kDf, 56.0},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 1 1 1 0% /\n", 0.0},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 1 1 1 250% /\n", std::nullopt},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 1 1 1 -5% /\n", std::nullopt},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 1 1 1 nan% /\n", std::nullopt},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 1 1 1 lots% /\n", std::nullopt},
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const DfCase& c : df) EXPECT_EQ(read_df(c.text), c.percent) << c.text;

    EXPECT_EQ(read_users("bob tty1 -\nbob tty1 -\n"), std::vector<std::string>{"bob@tty1"});
    // No sessions is a valid answer, so empty text gives an empty list and not an absent one.
    EXPECT_EQ(read_users(""), std::vector<std::string>{});
    std::string many;
    // Counting up to and including the limit makes one session too many. The names differ, because
    // equal entries would be merged and might stay below the limit.
    for (std::size_t i = 0; i <= kMaxSessions; ++i)
        many += "u" + std::to_string(i) + " pts/" + std::to_string(i) + "\n";
    // Too many sessions, or a line that is too long, make the whole list absent; it is not cut to
    // fit.
    EXPECT_EQ(read_users(many), std::nullopt);
    EXPECT_EQ(read_users("bob " + std::string(kMaxSessionLine, 'x') + "\n"), std::nullopt);
}

TEST(SshSample, AThirdSnapshotMissingOrCountersGoingBackLeaveTheFigureAbsent) {
    const std::string output =
        std::string(kMeminfo) + "===QUORV_SEP===\n" + std::string(kDf) + "===QUORV_SEP===\n";
    Snapshots s;
    // One snapshot of a pair gives no difference to work with, so the figure is absent, although
    // the baseline could have supplied an average. Memory and disk do not depend on the snapshots
    // and are still read.
    s.cpu1 = CpuSnapshot{1000, 800};   // the second CPU read timed out
    s.net1 = NetSnapshot{5000, 1000};  // so did the second network read
    CpuSnapshot baseline;
    HostStats stats = ssh_sample(s, output, baseline);
    EXPECT_EQ(stats.cpu, std::nullopt);
    EXPECT_EQ(stats.netUp, std::nullopt);
    EXPECT_EQ(stats.netDown, std::nullopt);
    EXPECT_EQ(stats.disk, 56.0);
    // Idle ticks that went back make a share past 100.
    s.cpu2 = CpuSnapshot{1100, 100};
    // Starting from zero again keeps the earlier call from influencing this one.
    baseline = {};
    stats = ssh_sample(s, output, baseline);
    EXPECT_EQ(stats.cpu, std::nullopt);
}

// A single output carries everything here: two CPU readings, two network tables, memory, disk and
// users. Six separators make the seven sections, and the users section after the last one is
// empty.
TEST(WslSample, NeedsSevenSections) {
    const std::string seven =
        "cpu  100 0 100 800 0 0 0 0 0 0\n===QUORV_SEP===\ncpu  150 0 150 850 0 0 0 0 0 0\n"
        "===QUORV_SEP===\neth0: 0 0 0 0 0 0 0 0 0 0\n===QUORV_SEP===\n"
        "eth0: 5000 0 0 0 0 0 0 0 100 0\n===QUORV_SEP===\n" +
        std::string(kMeminfo) + "===QUORV_SEP===\n" + std::string(kDf) + "===QUORV_SEP===\n";
    // The odd starting value shows that the baseline really is replaced by the second CPU reading.
    CpuSnapshot baseline{7, 7};
    auto stats = wsl_sample(seven, baseline);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->cpu, 67.0);
    // 5000 bytes received and 100 sent over half a second double to 10000 and 200 per second.
    EXPECT_EQ(stats->netDown, 10000u);  // the half second of the script
    EXPECT_EQ(stats->netUp, 200u);
    EXPECT_EQ(stats->disk, 56.0);
    EXPECT_EQ(baseline, (CpuSnapshot{1150, 850}));

    // Cutting at the last separator removes the users section and leaves the other six whole.
    const std::string six = seven.substr(0, seven.rfind("===QUORV_SEP==="));
    CpuSnapshot untouched{7, 7};
    EXPECT_FALSE(wsl_sample(six, untouched));
    // A refused output must leave the baseline alone, otherwise the next good sample would be
    // measured from a value that was not read.
    EXPECT_EQ(untouched, (CpuSnapshot{7, 7}));
    EXPECT_FALSE(wsl_sample("no separators at all", untouched));
}

// The checks ask for limits and not for exact figures, since what the noise happens to contain is
// not worked out beforehand. A figure may be absent, but one that is present has to lie between 0
// and 100.
TEST(Parsers, NoiseGivesZerosNeverAFault) {
    std::mt19937 random(
        20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a fixed seed, the same noise every run
    std::string noise(1 << 20, '\0');
    // The alphabet is made of the characters the parsers look for, plus bytes that are not valid
    // UTF-8 on their own, so the noise gets further into them than random bytes would.
    const std::string_view alphabet = "0123456789+-: \t\r\n%()@.cpu lo:Interface===QUORV_SEP===\xC2\xA0\xFF";
    for (char& c : noise) c = alphabet[random() % alphabet.size()];
    CpuSnapshot baseline;
    Snapshots s;
    s.cpu1 = parse_proc_stat(noise);
    s.net1 = parse_net_dev(noise);
    const HostStats stats = ssh_sample(s, noise, baseline);
    EXPECT_EQ(stats.cpu, std::nullopt);  // no second snapshot
    if (stats.ram) {
        EXPECT_GE(*stats.ram, 0.0);
        EXPECT_LE(*stats.ram, 100.0);
    }
    if (stats.disk) {
        EXPECT_GE(*stats.disk, 0.0);
        EXPECT_LE(*stats.disk, 100.0);
    }
    (void)wsl_sample(noise, baseline);
    // A megabyte of one repeated byte, and a megabyte without any line feed.
    EXPECT_EQ(parse_df(std::string(1 << 20, '%')), 0.0);
    // A megabyte of digits without the "cpu " prefix is not a CPU line, however much of it could
    // be read as a number.
    EXPECT_FALSE(parse_proc_stat(std::string(1 << 20, '9')));
    EXPECT_EQ(parse_meminfo(std::string(1 << 20, ' ')), (MemoryFigures{0, 0}));
}

}  // namespace
}  // namespace quorv::monitoring
