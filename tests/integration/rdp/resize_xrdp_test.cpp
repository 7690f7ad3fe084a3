// Resizing a running session against xrdp before an Xvnc display (127.0.0.1). A resize that comes
// before xrdp has opened Display Control waits for it. With dynamic resizing on, xrdp applies the
// layout to the display (Xvnc takes the new size) and reactivates the session at the new size, on
// the same connection; with it off, the channel never opens and the waiting request turns into a
// reconnect at the new size.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "peers/xrdp.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

using testing::XrdpSession;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Paints a pattern as the display's root window background; `seed` makes each one different.
void paint_pattern(const std::string& display, const fs::path& folder, int width, int height, int seed) {
    const fs::path file = folder / ("pattern-" + std::to_string(seed) + ".ppm");
    {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const char rgb[3] = {static_cast<char>(x * 7 + seed), static_cast<char>(y * 5),
                                     static_cast<char>((x ^ y) + seed * 3)};
                out.write(rgb, 3);
            }
    }
    (void)testpeers::run({"display", "-display", display, "-window", "root", file.string()});
}

// What the server's display shows now, as 0x00RRGGBB rows (empty when it could not be read). The
// capture rings the display's bell, which the session takes and goes on.
std::vector<std::uint32_t> screen_of(const std::string& display, const fs::path& folder, int& width,
                                     int& height) {
    const fs::path file = folder / "screen.ppm";
    if (testpeers::run(
            {"import", "-display", display, "-window", "root", "-depth", "8", "ppm:" + file.string()})
            .status != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || max != 255 || width <= 0 || height <= 0) return {};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    for (auto& px : out) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
        px = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return out;
}

// Reads the session's events until its picture equals the server's display at width x height
// (at most 60 s); the differing pixels of the last look otherwise.
std::size_t differs_from_server(XrdpSession& session, const std::string& display, const fs::path& folder,
                                int want_width, int want_height) {
    std::size_t off = std::size_t(-1);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        (void)session.until([](const DriverOutputEvent&) { return false; }, 1s);
        int w = 0;
        int h = 0;
        const auto screen = screen_of(display, folder, w, h);
        if (screen.empty() || w != want_width || h != want_height || !session.picture.is(w, h)) continue;
        off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (session.picture.at(x, y) != screen[static_cast<std::size_t>(y) * w + x]) ++off;
        if (off == 0) return 0;
    }
    return off;
}

std::string display_dimensions(const std::string& display) {
    const auto r = testpeers::run({"xdpyinfo", "-display", display});
    std::smatch m;
    static const std::regex re("dimensions:\\s+(\\d+x\\d+) pixels");
    return std::regex_search(r.output, m, re) ? m[1].str() : r.output;
}

TEST(XrdpResize, InPlaceWithDisplayControlOrByReconnecting) {
    if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    struct Case {
        bool dynamic_resizing;
        std::optional<ResizeReconnectCause> cause;  // none: resized in place
        const char* display_after;
        int connections;
    };
    // Each case in both ways the desktop can go out: whole after every batch (the default) and as
    // the rectangles that changed.
    for (const bool regions : {false, true})
        for (const Case& c : {Case{true, std::nullopt, "1024x768", 1},
                              Case{false, ResizeReconnectCause::CapabilitiesTimedOut, "800x600", 2}}) {
            SCOPED_TRACE(c.dynamic_resizing ? "dynamic resizing on" : "dynamic resizing off");
            SCOPED_TRACE(regions ? "changed rectangles" : "whole images");
            testpeers::XrdpServer server({.dynamic_resizing = c.dynamic_resizing});
            ASSERT_TRUE(server.ready()) << server.log();
            XrdpSession session(
                server.port(), 800, 600, std::nullopt,
                [&](DriverSession& s, const RdpSessionControl&) { s.set_region_updates(regions); });
            auto image_of = [&](const DriverOutputEvent& e, int w, int h) {
                return testing::is_desktop_event(e) && session.picture.is(w, h);
            };
            ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) { return image_of(e, 800, 600); }))
                << server.log();
            // A pattern on the server's display arrives pixel-exact before the resize.
            paint_pattern(server.display(), server.folder(), 800, 600, 1);
            EXPECT_EQ(differs_from_server(session, server.display(), server.folder(), 800, 600), 0U);
            ASSERT_TRUE(session.offer(input::Resize{1025, 768, 100}));
            std::optional<ResizeReconnectCause> cause;
            ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
                if (const auto* r = std::get_if<output::ReconnectForResize>(&e)) cause = r->cause;
                return image_of(e, 1024, 768);
            })) << server.log();
            EXPECT_EQ(cause, c.cause);
            // The layout reached the display (or never, without the channel).
            EXPECT_EQ(display_dimensions(server.display()), c.display_after);
            // The new connection's first picture may arrive while the connection is still being made,
            // so before its Connected.
            if (session.connected_count < c.connections)
                (void)session.until(
                    [](const DriverOutputEvent& e) { return std::holds_alternative<output::Connected>(e); });
            EXPECT_EQ(session.connected_count, c.connections);
            if (c.dynamic_resizing) {
                // The picture is the server's, pixel for pixel, after the reactivation at the new size,
                // and after a change drawn there.
                EXPECT_EQ(differs_from_server(session, server.display(), server.folder(), 1024, 768), 0U);
                paint_pattern(server.display(), server.folder(), 1024, 768, 2);
                EXPECT_EQ(differs_from_server(session, server.display(), server.folder(), 1024, 768), 0U);
            }
        }
}

}  // namespace
}  // namespace quorv::rdp
