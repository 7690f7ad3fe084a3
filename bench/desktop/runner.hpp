// What the desktop benchmarks share: their options, the measuring window of one viewer's turn and
// the printed table (each viewer's figures per round, medians, and ours against each reference).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clicker.hpp"
#include "tally.hpp"

namespace quorv::bench::desktop {

struct Options {
    int width = 1024;
    int height = 768;
    int fps = 60;      // frames painted per second on the server's display
    int seconds = 10;  // measuring window of each turn
    int warmup = 2;    // seconds skipped after a viewer's first frame
    int rounds = 1;    // each viewer takes this many turns, in turn
    std::string painter;
    std::string scene = "animation";  // the painter's scene: animation or small (desktop_painter)
    int click_ms = 250;               // a click on the desktop this often to time the echo; 0: none
    bool gfx = true;                  // RDP: the graphics pipeline turns too, not only bitmaps
};

// Reads --size WxH, --fps N, --seconds N, --warmup N, --rounds N, --painter PATH, --scene NAME,
// --click-ms N, --gfx 0|1; exits with the usage on anything else.
Options parse_options(int argc, char** argv, const std::string& usage);

// Waits (at most 60 s) for the viewer's first frame, skips the warm-up, and measures the window.
// All zero when no frame came.
Figures measure_turn(const StampTally& tally, const Options& options);

struct Row {
    Row() = default;
    Row(std::string viewer_name, Figures turn, std::string turn_note)
        : viewer(std::move(viewer_name)), figures(turn), note(std::move(turn_note)) {}

    std::string viewer;
    Figures figures;
    std::string note;                 // extra counters of this turn
    double bytes_per_second = -1;     // bytes our session sent to the panel per second; -1: not counted
    std::optional<EchoFigures> echo;  // when the viewer's desktop was clicked during the turn
};

void print_row(int round, const Row& row);
// Medians per viewer over the rounds, then ours (rows named `ours`) against each other viewer:
// frames per second as ours / theirs and latency as theirs / ours (above 1: ours is better).
void print_summary(const std::vector<Row>& rows, const std::vector<std::string>& ours);

// Microseconds of CLOCK_MONOTONIC now.
// The product path's programs: `quorv` (QUORV_PROGRAM), the front end's folder (QUORV_FRONTEND_DIR)
// and the page script the environment variable `script_variable` names; none when one is unset or
// the program is missing (bench-desktop.sh sets them).
struct PagePath {
    std::string program, frontend, script;
};
std::optional<PagePath> page_path(const char* script_variable);

std::uint64_t now_us();
void sleep_ms(int ms);

}  // namespace quorv::bench::desktop
