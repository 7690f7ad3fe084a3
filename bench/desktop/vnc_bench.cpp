// VNC desktop benchmark: frame update rate and paint-to-arrival latency of a full-screen animation
// (desktop_painter) on an Xvnc display, seen through our VNC session (its RFB client and frame
// pacing, with a panel that acknowledges each message at once) and through xtigervncviewer on an
// Xvfb display of its own, the same server in the same run, taking turns (ours also with JPEG, with
// zlib level 1, and through quorv --headless and a page on its WebSocket); then the time from the
// start to the first whole desktop, ours against vncsnapshot.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_probe.hpp"
#include "integration/rdp/shadow_peer.hpp"
#include "peers/vnc_servers.hpp"
#include "runner.hpp"
#include "screen_watch.hpp"
#include "vnc/rfb/wire.hpp"
#include "vnc/session.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorv;
using bench::desktop::Options;
using bench::desktop::page_path;
using bench::desktop::PagePath;
using bench::desktop::Row;

// The RFB pseudo-encoding asking for JPEG quality level 8 (-32 + 8).
constexpr std::int32_t kQualityLevel8 = -24;
// The RFB pseudo-encoding asking for zlib compression level 1 (-256 + 1): still lossless.
constexpr std::int32_t kCompressLevel1 = -255;

const char* const kUsage =
    "usage: desktop_bench_vnc --painter PATH [--size WxH] [--fps N] [--seconds N] [--warmup N] [--rounds "
    "N] [--scene animation|small] [--click-ms N]\n";

// One session of ours on its own I/O thread, ended when dropped.
class OurSession {
  public:
    explicit OurSession(std::uint16_t port, std::vector<std::int32_t> encodings = {}) {
        link_ = std::make_shared<vnc::VncSessionLink>(probe_);
        probe_->set_acknowledge([link = std::weak_ptr<vnc::VncSessionLink>(link_)] {
            if (auto l = link.lock()) l->pacing.acknowledge();
        });
        vnc::VncConnectParams params;
        params.id = "bench";
        params.host = "127.0.0.1";
        params.port = port;
        started_us_ = bench::desktop::now_us();
        vnc::VncSessionEnv env;
        env.encodings = std::move(encodings);
        vnc::start_vnc_session(io_.get_executor(), env, params, std::nullopt, link_);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~OurSession() {
        link_->abort();
        thread_.join();
    }
    OurSession(const OurSession&) = delete;
    OurSession& operator=(const OurSession&) = delete;

    const bench::desktop::FrameProbe& probe() const { return *probe_; }
    std::uint64_t started_us() const { return started_us_; }

  private:
    asio::io_context io_;
    std::shared_ptr<bench::desktop::FrameProbe> probe_ = std::make_shared<bench::desktop::FrameProbe>();
    std::shared_ptr<vnc::VncSessionLink> link_;
    std::uint64_t started_us_ = 0;
    std::thread thread_;
};

// Our session offering the application's encodings, or these (the JPEG and zlib variants below).
Row run_ours(std::uint16_t port, const Options& o, const std::string& name,
             std::vector<std::int32_t> encodings = {}) {
    OurSession session(port, std::move(encodings));
    const auto figures = bench::desktop::measure_turn(session.probe().tally(), o);
    const double mib = static_cast<double>(session.probe().bytes()) / (1024.0 * 1024.0);
    return {name, figures,
            std::to_string(session.probe().messages()) + " messages, " +
                std::to_string(static_cast<int>(mib)) + " MiB"};
}

Row run_tigervnc(std::uint16_t port, const Options& o, const std::string& name,
                 const std::vector<std::string>& encoding_args, const std::filesystem::path& logs) {
    auto display = rdp::testing::XDisplay::start(o.width, o.height);
    bench::desktop::ScreenWatch watch(display->name());
    std::vector<std::string> argv = {"xtigervncviewer", "-FullScreen", "-SecurityTypes", "None"};
    argv.insert(argv.end(), encoding_args.begin(), encoding_args.end());
    argv.push_back("127.0.0.1::" + std::to_string(port));
    auto viewer = display->start_client(argv, logs / "xtigervncviewer.log");
    const auto figures = bench::desktop::measure_turn(watch.tally(), o);
    viewer.stop();
    std::string note = std::to_string(watch.reads()) + " screen reads";
    if (!watch.failure().empty()) note = watch.failure();
    return {name, figures, note};
}

// The product path: `quorv --headless` and a page on its WebSocket that acknowledges each frame
// message (vnc_page.mjs, run by node), when QUORV_PROGRAM, QUORV_FRONTEND_DIR and
// QUORV_VNC_PAGE_SCRIPT name them (bench-vnc.sh sets them). The page prints its own figures.
Row run_page(const PagePath& page, std::uint16_t port, const Options& o, const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    auto r = testpeers::run({"node", page.script, page.program, page.frontend, work.string(),
                             std::to_string(port), std::to_string(o.seconds), std::to_string(o.warmup)});
    bench::desktop::Figures figures;
    unsigned long messages = 0, mib = 0;
    const auto at = r.output.rfind("page ");
    if (r.status != 0 || at == std::string::npos ||
        std::sscanf(r.output.c_str() + at, "page %lf %lf %lf %zu %lu %lu", &figures.frames_per_second,
                    &figures.latency_median_ms, &figures.latency_p95_ms, &figures.frames, &messages,
                    &mib) != 6) {
        std::fprintf(stderr, "the page turn failed: %s\n", r.output.c_str());
        return {"ours through the page", {}, "failed"};
    }
    return {"ours through the page", figures,
            std::to_string(messages) + " messages, " + std::to_string(mib) + " MiB over the WebSocket"};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Milliseconds from the start of our session to its first whole-desktop message; -1 when none
// came within 30 s.
double ours_first_frame_ms(std::uint16_t port) {
    OurSession session(port);
    const std::uint64_t give_up = session.started_us() + 30'000'000;
    while (session.probe().first_whole_desktop_us() == 0 && bench::desktop::now_us() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const std::uint64_t at = session.probe().first_whole_desktop_us();
    return at == 0 ? -1 : static_cast<double>(at - session.started_us()) / 1000.0;
}

// Milliseconds vncsnapshot takes to connect, take the whole desktop and write it (a JPEG file of
// quality 100, its default); -1 when it failed or took more than 30 s.
double vncsnapshot_ms(std::uint16_t port, const std::filesystem::path& dir) {
    const std::uint64_t start = bench::desktop::now_us();
    auto r = testpeers::run({"timeout", "30", "vncsnapshot", "-quiet", "-nocursor",
                             "127.0.0.1::" + std::to_string(port), (dir / "snapshot.jpg").string()});
    const std::uint64_t end = bench::desktop::now_us();
    if (r.status != 0) {
        std::fprintf(stderr, "vncsnapshot failed: %s\n", r.output.c_str());
        return -1;
    }
    return static_cast<double>(end - start) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = bench::desktop::parse_options(argc, argv, kUsage);
    for (const char* tool : {"Xvnc", "Xvfb", "xtigervncviewer", "xdpyinfo"})
        if (testpeers::run({"sh", "-c", std::string("command -v ") + tool}).status != 0) {
            std::fprintf(stderr, "cannot run: %s is not installed\n", tool);
            return 1;
        }
    const bool have_snapshot = testpeers::run({"sh", "-c", "command -v vncsnapshot"}).status == 0;
    testpeers::VncServer::Options server_options;
    server_options.width = static_cast<std::uint32_t>(o.width);
    server_options.height = static_cast<std::uint32_t>(o.height);
    testpeers::VncServer server(server_options);
    if (!server.ready()) {
        std::fprintf(stderr, "Xvnc did not start: %s\n", server.log().c_str());
        return 1;
    }
    server.start_client(
        {o.painter, std::to_string(o.width), std::to_string(o.height), std::to_string(o.fps), o.scene});
    bench::desktop::sleep_ms(500);
    std::printf("VNC: Xvnc on %s (%dx%d), %d frames painted per second, %d s measured per turn\n",
                server.display().c_str(), o.width, o.height, o.fps, o.seconds);

    // The application offers lossless encodings only; the JPEG variant adds the quality level 8
    // pseudo-encoding to the same list, to show what lossy rectangles would change, and the zlib
    // variant the compression level 1 pseudo-encoding, to show what a cheaper lossless compression
    // on the server would change (the application asks for no level: the server's default).
    std::vector<std::int32_t> with_jpeg = vnc::rfb::default_encodings();
    with_jpeg.push_back(kQualityLevel8);
    std::vector<std::int32_t> with_level_1 = vnc::rfb::default_encodings();
    with_level_1.push_back(kCompressLevel1);
    const std::optional<PagePath> page = page_path("QUORV_VNC_PAGE_SCRIPT");
    if (!page) std::printf("(no product path turn: QUORV_PROGRAM is not built or not named)\n");
    std::vector<Row> rows;
    for (int round = 1; round <= o.rounds; ++round) {
        for (int turn = 0; turn < 6; ++turn) {
            if (turn == 5 && !page) continue;
            Row row;
            switch (turn) {
                case 0:
                    row = run_ours(server.port(), o, "ours");
                    break;
                case 1:
                    row = run_tigervnc(server.port(), o, "xtigervncviewer", {}, server.folder());
                    break;
                case 2:
                    row = run_ours(server.port(), o, "ours + JPEG quality 8", with_jpeg);
                    break;
                case 3:
                    row = run_tigervnc(server.port(), o, "xtigervncviewer lossless",
                                       {"-AutoSelect=0", "-FullColor", "-NoJPEG"}, server.folder());
                    break;
                case 4:
                    row = run_ours(server.port(), o, "ours + zlib level 1", with_level_1);
                    break;
                default:
                    row = run_page(*page, server.port(), o,
                                   server.folder() / ("page-" + std::to_string(round)));
                    break;
            }
            bench::desktop::print_row(round, row);
            rows.push_back(std::move(row));
        }
    }
    bench::desktop::print_summary(
        rows, {"ours", "ours + JPEG quality 8", "ours + zlib level 1", "ours through the page"});

    // vncsnapshot never finishes against TigerVNC's Xvnc (it waits after a zero-size rectangle), so
    // the first whole desktop is timed against x11vnc on an Xvfb display, the same animation on it.
    testpeers::VncServer::Options x11vnc_options = server_options;
    x11vnc_options.x11vnc = true;
    testpeers::VncServer x11vnc(x11vnc_options);
    if (!x11vnc.ready()) {
        std::fprintf(stderr, "x11vnc did not start: %s\n", x11vnc.log().c_str());
        return 1;
    }
    x11vnc.start_client(
        {o.painter, std::to_string(o.width), std::to_string(o.height), std::to_string(o.fps), o.scene});
    bench::desktop::sleep_ms(500);
    std::printf(
        "\ntime to the first whole desktop from x11vnc (connect included), %d tries each, taking turns\n",
        5 * o.rounds);
    std::vector<double> ours, snapshot;
    for (int i = 0; i < 5 * o.rounds; ++i) {
        const double mine = ours_first_frame_ms(x11vnc.port());
        if (mine >= 0) ours.push_back(mine);
        double theirs = -1;
        if (have_snapshot)
            if (theirs = vncsnapshot_ms(x11vnc.port(), x11vnc.folder()); theirs >= 0)
                snapshot.push_back(theirs);
        std::printf("  try %d: ours %.1f ms, vncsnapshot %.1f ms\n", i + 1, mine, theirs);
    }
    std::printf("  ours         median %7.1f ms (%zu tries)\n", median(ours), ours.size());
    if (have_snapshot) {
        std::printf("  vncsnapshot  median %7.1f ms (%zu tries)\n", median(snapshot), snapshot.size());
        if (median(ours) > 0)
            std::printf("  ratio (vncsnapshot / ours, goal at least 0.9) %5.2f\n",
                        median(snapshot) / median(ours));
    } else {
        std::printf("  vncsnapshot is not installed (Debian package vncsnapshot): no reference figure\n");
    }
    return 0;
}
