// RDP desktop benchmark: frames per second and paint-to-arrival latency of a full-screen animation
// (desktop_painter) on the display of FreeRDP's shadow server, seen through our session (its
// output events, the event pump and the frame pacing, with a panel that acknowledges each message
// at once) and through xfreerdp on an Xvfb display of its own (bitmaps, and the graphics
// pipeline), all against the same server in the same run, taking turns; and, when named, through
// `quorv --headless` and its real page in headless Chromium (rdp_page.mjs: what the view draws, its
// main thread's busy share, the bytes on its WebSocket and a click's echo in the canvas), and
// through quorv's own window on a private Xvfb (rdp_window.mjs: the same stamps read on that X
// screen by the reader of xfreerdp's, and in the page's canvas; clicks as real X input).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_probe.hpp"
#include "integration/rdp/shadow_peer.hpp"
#include "ipc/rdp/pump.hpp"
#include "rdp/session.hpp"
#include "rdp/start_config.hpp"
#include "runner.hpp"
#include "screen_watch.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorv;
using bench::desktop::Options;
using bench::desktop::page_path;
using bench::desktop::PagePath;
using bench::desktop::Row;

const char* const kUsage =
    "usage: desktop_bench_rdp --painter PATH [--size WxH] [--fps N] [--seconds N] [--warmup N] [--rounds "
    "N] [--scene animation|small] [--click-ms N] [--gfx 0|1]\n";

// Our session with the graphics pipeline asked for or not.
Row run_ours(std::uint16_t port, const Options& o, bool gfx) {
    auto probe = std::make_shared<bench::desktop::FrameProbe>();
    auto paced = std::make_shared<ipc::rdp_cmd::PacedFrames>(probe);
    probe->set_acknowledge([ack = paced->ack] { ack->acknowledge(); });

    records::RdpConnectParams params;
    params.id = "bench";
    params.host = "127.0.0.1";
    params.port = port;
    params.username = "quorv";
    params.width = static_cast<std::uint16_t>(o.width);
    params.height = static_cast<std::uint16_t>(o.height);
    // The benchmark's own server: its self-signed certificate is trusted without a question.
    auto verifier = std::make_shared<rdp::CertificateVerifier>(
        [](const std::vector<std::uint8_t>&, const std::string&, rdp::StopSignal&) { return true; });
    auto config = rdp::validate_rdp_config(rdp::start_config(params, verifier));
    if (!config) {
        std::fprintf(stderr, "configuration refused: %s\n", config.message().c_str());
        return {gfx ? "ours /gfx" : "ours bitmaps", {}, "configuration refused"};
    }
    config->support_dyn_vc_gfx_protocol = gfx;
    auto channel = rdp::new_output_channel(16);
    auto session = rdp::new_rdp_session(std::move(*config), std::move(channel.sender), params.id);
    const rdp::RdpSessionControl control = session->control();
    std::thread session_thread([s = std::move(session)]() mutable {
        rdp::set_thread_name("rdp-bench");
        rdp::run_rdp_session_task(std::move(s));
    });
    asio::io_context io;
    asio::co_spawn(io,
                   ipc::rdp_cmd::pump_rdp_output(params.id, std::move(channel.receiver), paced,
                                                 [](const records::ConnectionState&) {}),
                   asio::detached);
    std::thread pump_thread([&io] { io.run(); });

    // A click in the middle of the desktop every --click-ms, through the session's input queue.
    std::optional<bench::desktop::Clicker> clicker;
    if (o.click_ms > 0)
        clicker.emplace(
            [input = control.input, x = static_cast<std::uint16_t>(o.width / 2),
             y = static_cast<std::uint16_t>(o.height / 2)] {
                constexpr std::uint16_t kMove = 0x0800, kDown = 0x8000, kButton1 = 0x1000;
                (void)input->offer(rdp::input::FastPath{{rdp::fastpath::Pointer{kMove, x, y},
                                                         rdp::fastpath::Pointer{kDown | kButton1, x, y},
                                                         rdp::fastpath::Pointer{kButton1, x, y}}});
            },
            o.click_ms, probe->echo_tally());
    const auto figures = bench::desktop::measure_turn(probe->tally(), o);
    std::optional<bench::desktop::EchoFigures> echo;
    if (clicker) echo = clicker->figures(figures.from_us, figures.to_us);
    clicker.reset();
    rdp::stop_rdp_session(control);
    session_thread.join();
    pump_thread.join();
    // What reached the panel within the measuring window.
    const auto [messages, bytes] = probe->sent_between(figures.from_us, figures.to_us);
    const double seconds = static_cast<double>(figures.to_us - figures.from_us) / 1e6;
    Row row{gfx ? "ours /gfx" : "ours bitmaps", figures, {}};
    row.bytes_per_second = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    char note[200];
    std::snprintf(note, sizeof note,
                  "%llu messages, %.2f MiB/s to the panel, %.0f KiB per message, desktop %ux%u",
                  static_cast<unsigned long long>(messages), row.bytes_per_second / (1024.0 * 1024.0),
                  messages ? static_cast<double>(bytes) / 1024.0 / static_cast<double>(messages) : 0.0,
                  probe->whole_desktop_size() >> 16, probe->whole_desktop_size() & 0xFFFF);
    row.note = note;
    row.echo = echo;
    return row;
}

// xfreerdp full screen on an Xvfb display of the same size, watched from outside.
Row run_xfreerdp(std::uint16_t port, const Options& o, const std::string& name,
                 const std::vector<std::string>& codec_args, const std::filesystem::path& logs) {
    auto display = rdp::testing::XDisplay::start(o.width, o.height);
    bench::desktop::ScreenWatch watch(display->name());
    std::vector<std::string> argv = {"xfreerdp",
                                     "/v:127.0.0.1:" + std::to_string(port),
                                     "/u:quorv",
                                     "/p:",
                                     "/sec:tls",
                                     "/cert:ignore",
                                     "/bpp:32",
                                     "/size:" + std::to_string(o.width) + "x" + std::to_string(o.height),
                                     "/f",
                                     "-grab-keyboard",
                                     "/log-level:ERROR"};
    argv.insert(argv.end(), codec_args.begin(), codec_args.end());
    auto viewer = display->start_client(argv, logs / ("xfreerdp-" + std::to_string(port) + ".log"));
    std::optional<bench::desktop::Clicker> clicker;
    if (o.click_ms > 0)
        clicker.emplace(bench::desktop::xtest_click(display->name(), o.width / 2, o.height / 2), o.click_ms,
                        watch.echo_tally());
    const auto figures = bench::desktop::measure_turn(watch.tally(), o);
    std::optional<bench::desktop::EchoFigures> echo;
    if (clicker) echo = clicker->figures(figures.from_us, figures.to_us);
    clicker.reset();
    viewer.stop();
    std::string note = std::to_string(watch.reads()) + " screen reads";
    if (!watch.failure().empty()) note = watch.failure();
    Row row{name, figures, note};
    row.echo = echo;
    return row;
}

// The product path: `quorv --headless` and its page in headless Chromium with an RDP tab on the
// server (rdp_page.mjs, run by node), when QUORV_PROGRAM, QUORV_FRONTEND_DIR and
// QUORV_RDP_PAGE_SCRIPT name them (bench-desktop.sh sets them with BENCH_PAGE=1). The page prints
// its own figures; QUORV_SCREENSHOT_DIR, when set, receives a picture of the page at the end.
// A page turn's script run by node with its arguments; `shot` names its picture in
// QUORV_SCREENSHOT_DIR, when set.
testpeers::RunResult run_page_script(const PagePath& page, std::uint16_t port, const Options& o,
                                     const std::filesystem::path& work, const std::string& shot, int round) {
    std::filesystem::create_directories(work);
    std::vector<std::string> argv = {"node",
                                     page.script,
                                     page.program,
                                     page.frontend,
                                     work.string(),
                                     std::to_string(port),
                                     std::to_string(o.width),
                                     std::to_string(o.height),
                                     std::to_string(o.seconds),
                                     std::to_string(o.warmup),
                                     std::to_string(o.click_ms)};
    if (const char* shots = std::getenv("QUORV_SCREENSHOT_DIR"); shots && *shots)
        argv.push_back((std::filesystem::path(shots) /
                        (shot + "-" + std::to_string(o.width) + "x" + std::to_string(o.height) + "-" +
                         o.scene + "-" + std::to_string(round) + ".png"))
                           .string());
    return testpeers::run(argv);
}

Row run_page(const PagePath& page, std::uint16_t port, const Options& o, const std::filesystem::path& work,
             int round) {
    auto r = run_page_script(page, port, o, work, "quorv-rdp-page", round);
    bench::desktop::Figures figures;
    bench::desktop::EchoFigures echo;
    unsigned long messages = 0, long_tasks = 0;
    double mib_per_second = 0, busy = 0, longest = 0, heap = 0, reply_median = 0, reply_p95 = 0;
    char renderer[16] = {};
    const auto at = r.output.rfind("page ");
    if (r.status != 0 || at == std::string::npos ||
        std::sscanf(r.output.c_str() + at,
                    "page %lf %lf %lf %zu %lu %lf %lf %lf %lu %zu %zu %lf %lf %lf %lf %lf %15s",
                    &figures.frames_per_second, &figures.latency_median_ms, &figures.latency_p95_ms,
                    &figures.frames, &messages, &mib_per_second, &busy, &longest, &long_tasks, &echo.clicks,
                    &echo.answered, &echo.median_ms, &echo.p95_ms, &heap, &reply_median, &reply_p95,
                    renderer) != 17) {
        std::fprintf(stderr, "the page turn failed: %s\n", r.output.c_str());
        return {"ours through the page", {}, "failed"};
    }
    char note[320];
    std::snprintf(note, sizeof note,
                  "%lu messages, %.2f MiB/s on the WebSocket, main thread busy %.0f %%, longest task %.0f ms "
                  "(%lu over 50 ms), a call's reply median %.0f ms p95 %.0f ms, JS heap %.0f MiB, %s canvas",
                  messages, mib_per_second, busy, longest, long_tasks, reply_median, reply_p95, heap,
                  renderer);
    Row row{"ours through the page", figures, note};
    row.bytes_per_second = mib_per_second * 1024.0 * 1024.0;
    if (o.click_ms > 0) row.echo = echo;
    return row;
}

// The real window: quorv's GTK/WebKitGTK window on a private Xvfb with an RDP tab on the server
// (rdp_window.mjs), one turn per program of the window's list (see window_programs). The window
// prints its figures twice: as the X server has its pictures (desktop_screen_watch, the reader of
// xfreerdp's screen, at the canvas's place on the window's screen), the row judged against the
// references, and as the page read them in its canvas, a row beside it. Its picture is of the
// whole Xvfb screen.
std::vector<Row> run_window(const PagePath& window, const std::string& name, std::uint16_t port,
                            const Options& o, const std::filesystem::path& work, int round) {
    const std::string viewer = name.empty() ? "ours in the window" : "ours in the window " + name;
    const std::string on_screen = viewer + ", on the X screen", in_canvas = viewer + ", in the page's canvas";
    auto r = run_page_script(window, port, o, work,
                             name.empty() ? "quorv-rdp-window" : "quorv-rdp-window-" + name, round);
    bench::desktop::Figures figures, screen;
    bench::desktop::EchoFigures echo, screen_echo;
    long messages = 0;
    unsigned long reads = 0, paired = 0;
    double mib_per_second = 0, animation_fps = 0, animation_gap = 0, picture_gap = 0, reply_median = 0,
           reply_p95 = 0, composite_median = 0, composite_p95 = 0;
    char renderer[16] = {};
    // Its figures' lines, and what else it said (on standard error) shown beside the rows.
    std::size_t at = r.output.rfind("window ", 0) == 0 ? 0 : std::string::npos;
    if (const auto line = r.output.rfind("\nwindow "); line != std::string::npos) at = line + 1;
    if (at != std::string::npos && at > 0) std::fprintf(stderr, "%s\n", r.output.substr(0, at - 1).c_str());
    const auto screen_at = at == std::string::npos ? std::string::npos : r.output.find("\nscreen ", at);
    if (r.status != 0 || at == std::string::npos || screen_at == std::string::npos ||
        std::sscanf(
            r.output.c_str() + at, "window %lf %lf %lf %zu %ld %lf %lf %lf %lf %zu %zu %lf %lf %lf %lf %15s",
            &figures.frames_per_second, &figures.latency_median_ms, &figures.latency_p95_ms, &figures.frames,
            &messages, &mib_per_second, &animation_fps, &animation_gap, &picture_gap, &echo.clicks,
            &echo.answered, &echo.median_ms, &echo.p95_ms, &reply_median, &reply_p95, renderer) != 16 ||
        std::sscanf(r.output.c_str() + screen_at + 1,
                    "screen %lf %lf %lf %zu %zu %zu %lf %lf %lu %lf %lf %lu", &screen.frames_per_second,
                    &screen.latency_median_ms, &screen.latency_p95_ms, &screen.frames, &screen_echo.clicks,
                    &screen_echo.answered, &screen_echo.median_ms, &screen_echo.p95_ms, &reads,
                    &composite_median, &composite_p95, &paired) != 12) {
        std::fprintf(stderr, "the window turn failed: %s\n", r.output.c_str());
        return {Row{on_screen, {}, "failed"}, Row{in_canvas, {}, "failed"}};
    }
    char traffic[80] = "the WebSocket not watched";
    if (messages >= 0)
        std::snprintf(traffic, sizeof traffic, "%ld messages, %.2f MiB/s on the WebSocket", messages,
                      mib_per_second);
    char note[360];
    std::snprintf(note, sizeof note,
                  "%lu screen reads, from the canvas to the screen median %.1f ms p95 %.1f ms (%lu pictures "
                  "seen both ways)",
                  reads, composite_median, composite_p95, paired);
    Row screen_row{on_screen, screen, note};
    std::snprintf(
        note, sizeof note,
        "%s, %.0f animation frames/s, longest gap between animation frames %.0f ms, between pictures "
        "%.0f ms, a call's reply median %.0f ms p95 %.0f ms, %s canvas",
        traffic, animation_fps, animation_gap, picture_gap, reply_median, reply_p95, renderer);
    Row canvas_row{in_canvas, figures, note};
    if (messages >= 0) canvas_row.bytes_per_second = mib_per_second * 1024.0 * 1024.0;
    if (o.click_ms > 0) {
        screen_row.echo = screen_echo;
        canvas_row.echo = echo;
    }
    return {std::move(screen_row), std::move(canvas_row)};
}

// The programs the window turns run: QUORV_WINDOW_PROGRAMS, "name=path ..." (builds of quorv with
// their modules beside them, each taking a turn per round), or else QUORV_PROGRAM, unnamed.
std::vector<std::pair<std::string, PagePath>> window_programs(const PagePath& window) {
    std::vector<std::pair<std::string, PagePath>> programs;
    const char* list = std::getenv("QUORV_WINDOW_PROGRAMS");
    if (list == nullptr || *list == '\0') {
        programs.emplace_back("", window);
        return programs;
    }
    std::istringstream words(list);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq == std::string::npos || !std::filesystem::exists(word.substr(eq + 1))) {
            std::fprintf(stderr, "QUORV_WINDOW_PROGRAMS: %s is no name=path of a program\n", word.c_str());
            std::exit(2);
        }
        PagePath p = window;
        p.program = word.substr(eq + 1);
        programs.emplace_back(word.substr(0, eq), p);
    }
    return programs;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = bench::desktop::parse_options(argc, argv, kUsage);
    if (auto why = rdp::testing::shadow_skip_reason(); !why.empty()) {
        std::fprintf(stderr, "cannot run: %s\n", why.c_str());
        return 1;
    }
    if (testpeers::run({"sh", "-c", "command -v xfreerdp"}).status != 0) {
        std::fprintf(stderr, "cannot run: xfreerdp is not installed (Debian package freerdp2-x11)\n");
        return 1;
    }
    rdp::testing::ShadowOptions shadow;
    shadow.width = o.width;
    shadow.height = o.height;
    auto server = rdp::testing::ShadowServer::start(shadow);
    auto painter = server->display().start_client(
        {o.painter, std::to_string(o.width), std::to_string(o.height), std::to_string(o.fps), o.scene},
        server->dir() / "painter.log");
    bench::desktop::sleep_ms(500);
    std::printf(
        "RDP: freerdp-shadow-cli on %s (%dx%d), scene %s, %d frames painted per second, %d s measured per "
        "turn\n",
        server->display().name().c_str(), o.width, o.height, o.scene.c_str(), o.fps, o.seconds);

    const std::optional<PagePath> page = page_path("QUORV_RDP_PAGE_SCRIPT");
    const std::optional<PagePath> window = page_path("QUORV_RDP_WINDOW_SCRIPT");
    std::vector<std::pair<std::string, PagePath>> windows;
    if (window) windows = window_programs(*window);
    std::vector<std::string> ours = {"ours bitmaps", "ours /gfx", "ours through the page"};
    std::vector<Row> rows;
    for (int round = 1; round <= o.rounds; ++round) {
        for (int turn = 0; turn < 5; ++turn) {
            if ((turn == 2 || turn == 3) && !o.gfx) continue;
            if (turn == 4 && !page) continue;
            Row row;
            switch (turn) {
                case 0:
                    row = run_ours(server->port(), o, false);
                    break;
                case 1:
                    row = run_xfreerdp(server->port(), o, "xfreerdp bitmaps", {"-gfx"}, server->dir());
                    break;
                case 2:
                    row = run_ours(server->port(), o, true);
                    break;
                case 3:
                    row = run_xfreerdp(server->port(), o, "xfreerdp /gfx", {"/gfx"}, server->dir());
                    break;
                default:
                    row = run_page(*page, server->port(), o,
                                   server->dir() / ("page-" + std::to_string(round)), round);
                    break;
            }
            bench::desktop::print_row(round, row);
            rows.push_back(std::move(row));
        }
        for (const auto& [name, program] : windows)
            for (Row& row :
                 run_window(program, name, server->port(), o,
                            server->dir() / ("window-" + name + "-" + std::to_string(round)), round)) {
                bench::desktop::print_row(round, row);
                if (round == 1) ours.push_back(row.viewer);
                rows.push_back(std::move(row));
            }
    }
    bench::desktop::print_summary(rows, ours);
    painter.stop();
    return 0;
}
