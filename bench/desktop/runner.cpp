/*
 * Runs the parts the desktop benchmarks share: it reads the command line, times one viewer's turn,
 * prints that turn's row and sums up the rows of a run. A caller lets measure_turn wait on a tally
 * that another thread fills, wraps the figures in a Row for print_row, and hands the collected
 * rows to print_summary at the end. Window bounds come from stamp_now_us, the clock the painter
 * stamps its frames with. Nothing is kept here between calls.
 */
#include "runner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "stamp.h"

namespace quorv::bench::desktop {

namespace {

[[noreturn]] void usage_exit(const std::string& usage) {
    std::fprintf(stderr, "%s", usage.c_str());
    std::exit(2);
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the two
// middle values: 10, 20, 30, 40 gives 25. Empty input gives 0, which print_summary tests before
// dividing.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// All three variables must be set and the program must exist; otherwise the empty result makes the
// caller leave out those turns.
std::optional<PagePath> page_path(const char* script_variable) {
    const char* program = std::getenv("QUORV_PROGRAM");
    const char* frontend = std::getenv("QUORV_FRONTEND_DIR");
    const char* script = std::getenv(script_variable);
    if (!program || !frontend || !script || !std::filesystem::exists(program)) return std::nullopt;
    return PagePath{program, frontend, script};
}

std::uint64_t now_us() {
    return stamp_now_us();
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Options parse_options(int argc, char** argv, const std::string& usage) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option takes a value, so a lone last word, `--help` included, ends in the usage
        // text.
        if (i + 1 >= argc) usage_exit(usage);
        const std::string value = argv[++i];
        if (name == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2) usage_exit(usage);
        } else if (name == "--fps") {
            o.fps = std::atoi(value.c_str());
        } else if (name == "--seconds") {
            o.seconds = std::atoi(value.c_str());
        } else if (name == "--warmup") {
            o.warmup = std::atoi(value.c_str());
        } else if (name == "--rounds") {
            o.rounds = std::atoi(value.c_str());
        } else if (name == "--painter") {
            o.painter = value;
        } else if (name == "--scene") {
            o.scene = value;
        } else if (name == "--click-ms") {
            o.click_ms = std::atoi(value.c_str());
        } else if (name == "--gfx") {
            if (value != "0" && value != "1") usage_exit(usage);
            o.gfx = value == "1";
        } else {
            usage_exit(usage);
        }
    }
    // Checked after the loop, so defaults are covered as well. Text without digits became 0 in
    // atoi and is refused here for the rate, seconds and rounds.
    if (o.painter.empty() || o.width < 400 || o.height < 200 || o.fps < 1 || o.seconds < 1 || o.warmup < 0 ||
        o.rounds < 1 || o.click_ms < 0 || (o.scene != "animation" && o.scene != "small"))
        usage_exit(usage);
    return o;
}

// Blocks for the whole turn. The window counts from the first arrival, not from the call, which
// keeps a viewer's connecting time out of it: first frame at 5 s, warmup 3 and seconds 10 measure
// from 8 s to 18 s. With no frame within 60 seconds the figures come back empty.
Figures measure_turn(const StampTally& tally, const Options& options) {
    const std::uint64_t give_up = now_us() + 60'000'000;
    while (!tally.first_arrival() && now_us() < give_up) sleep_ms(20);
    const auto first = tally.first_arrival();
    if (!first) return {};
    const std::uint64_t from = *first + static_cast<std::uint64_t>(options.warmup) * 1'000'000;
    const std::uint64_t to = from + static_cast<std::uint64_t>(options.seconds) * 1'000'000;
    while (now_us() < to) sleep_ms(20);
    return tally.figures(from, to);
}

void print_row(int round, const Row& row) {
    std::printf("round %d  %-26s %7.1f frames/s  latency median %7.1f ms  p95 %7.1f ms  (%zu frames%s%s)\n",
                round, row.viewer.c_str(), row.figures.frames_per_second, row.figures.latency_median_ms,
                row.figures.latency_p95_ms, row.figures.frames, row.note.empty() ? "" : "; ",
                row.note.c_str());
    if (row.echo)
        std::printf("         %-26s click echo median %7.1f ms  p95 %7.1f ms  (%zu of %zu clicks answered)\n",
                    "", row.echo->median_ms, row.echo->p95_ms, row.echo->answered, row.echo->clicks);
    std::fflush(stdout);
}

void print_summary(const std::vector<Row>& rows, const std::vector<std::string>& ours) {
    // The maps sort by name; this keeps the viewers in the order of their first turn.
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> fps, latency, bytes, echo;
    for (const auto& r : rows) {
        if (std::find(order.begin(), order.end(), r.viewer) == order.end()) order.push_back(r.viewer);
        fps[r.viewer].push_back(r.figures.frames_per_second);
        latency[r.viewer].push_back(r.figures.latency_median_ms);
        // A negative rate marks a row without a byte count; zero is a real measurement and stays.
        if (r.bytes_per_second >= 0) bytes[r.viewer].push_back(r.bytes_per_second);
        // A turn with no answered click has no echo time, and its figure would distort the median.
        if (r.echo && r.echo->answered > 0) echo[r.viewer].push_back(r.echo->median_ms);
    }
    std::printf("\nmedians over the rounds\n");
    for (const auto& v : order) {
        std::printf("  %-26s %7.1f frames/s  latency median %7.1f ms", v.c_str(), median(fps[v]),
                    median(latency[v]));
        if (!echo[v].empty()) std::printf("  click echo %7.1f ms", median(echo[v]));
        if (!bytes[v].empty())
            std::printf("  %8.2f MiB/s to the panel", median(bytes[v]) / (1024.0 * 1024.0));
        std::printf("\n");
    }
    std::printf("\nours against each reference (goal: both ratios at least 0.9)\n");
    for (const auto& o : ours)
        for (const auto& v : order) {
            if (fps[o].empty()) break;  // a viewer of ours that took no turn
            if (std::find(ours.begin(), ours.end(), v) != ours.end()) continue;
            // Both ratios are turned so that higher is better for ours: 54 against 60 frames/s
            // gives 0.90, and 50 ms against a reference's 40 ms gives 0.80. A zero divisor prints
            // as 0.
            const double f = median(fps[v]) > 0 ? median(fps[o]) / median(fps[v]) : 0;
            const double l = median(latency[o]) > 0 ? median(latency[v]) / median(latency[o]) : 0;
            std::printf("  %-18s vs %-22s frames/s ratio %5.2f   latency ratio %5.2f\n", o.c_str(), v.c_str(),
                        f, l);
        }
    std::fflush(stdout);
}

}  // namespace quorv::bench::desktop
