// Resizing a running session against xrdp before an Xvnc display (127.0.0.1). A resize that comes
// before xrdp has opened Display Control waits for it. With dynamic resizing on, xrdp applies the
// layout to the display (Xvnc takes the new size) and reactivates the session at the new size, on
// the same connection; with it off, the channel never opens and the waiting request turns into a
// reconnect at the new size.
#include <gtest/gtest.h>

#include <regex>

#include "peers/xrdp.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

using testing::XrdpSession;

bool image_of(const DriverOutputEvent& e, std::uint16_t w, std::uint16_t h) {
    const auto* image = std::get_if<output::FullImage>(&e);
    return image && image->width == w && image->height == h;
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
    for (const Case& c : {Case{true, std::nullopt, "1024x768", 1},
                          Case{false, ResizeReconnectCause::CapabilitiesTimedOut, "800x600", 2}}) {
        SCOPED_TRACE(c.dynamic_resizing ? "dynamic resizing on" : "dynamic resizing off");
        testpeers::XrdpServer server({.dynamic_resizing = c.dynamic_resizing});
        ASSERT_TRUE(server.ready()) << server.log();
        XrdpSession session(server.port(), 800, 600);
        ASSERT_TRUE(session.until([](const DriverOutputEvent& e) { return image_of(e, 800, 600); }))
            << server.log();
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
    }
}

}  // namespace
}  // namespace quorv::rdp
