// Display names: number, screen, xauth's name for them and where a connection goes.
#include <gtest/gtest.h>

#include "x11/display.hpp"

namespace quorv::x11 {
namespace {

// Tables of display strings are run through the display-name functions and each result is compared
// with the expected one. The screen and number tests cover parsing, the next two cover the allowed
// characters and xauth's spelling, and the last covers the choice between Unix socket and TCP. A
// missing or malformed screen is expected as 0, while a missing or malformed number is expected as
// an empty optional or, from display_endpoint, as an error.
TEST(DisplayScreen, Table) {
    const struct {
        const char* display;
        std::uint32_t screen;
    } cases[] = {
        {":0.1", 1},
        {"localhost:10.0", 0},
        {"host:10", 0},
        {":0", 0},
        {"", 0},
        {"host", 0},
        {":0.+7", 7},
        {":0.", 0},
        {":0.+", 0},
        {":0.-1", 0},
        {":0.1x", 0},
        {":0.4294967295", 4294967295u},
        {":0.4294967296", 0},
        {"a.b:3.2", 2},
        {"a:1:2.5", 5},
        {":0.1.2", 0},
    };
    // Only a dot after the last colon starts the screen: "a.b:3.2" gives 2 and "a:1:2.5" gives 5.
    // The whole rest must then be a number, so "1.2" in ":0.1.2" falls back to 0.
    for (const auto& c : cases) EXPECT_EQ(display_screen(c.display), c.screen) << c.display;
}

TEST(DisplayNumber, Table) {
    const struct {
        const char* display;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {":0", 0},
        {"unix:5", 5},
        {"localhost:10.0", 10},
        {"127.0.0.1:12", 12},
        {"host", {}},
        {"host:", {}},
        {"host:+", {}},
        {"host:-1", {}},
        {"host:1a", {}},
        {"host:+3", 3},
        {"h:4294967295", 4294967295u},
        {"h:4294967296", {}},
        {"[::1]:7.1", 7},
    };
    // 4294967295 is the largest 32-bit value; one more must give no number, not wrap round to 0.
    for (const auto& c : cases) EXPECT_EQ(display_number(c.display), c.number) << c.display;
}

TEST(DisplayIsSafe, Table) {
    EXPECT_TRUE(display_is_safe("localhost:10.0"));
    EXPECT_TRUE(display_is_safe("/tmp/launch-x/org.x:0"));
    EXPECT_TRUE(display_is_safe("a_b-c:1"));
    EXPECT_FALSE(display_is_safe("host :0"));
    EXPECT_FALSE(display_is_safe("host;rm:0"));
    // The two escaped bytes are one UTF-8 letter, so letters outside ASCII are refused too.
    EXPECT_FALSE(display_is_safe("h\xc3\xa9:0"));
}

TEST(XauthDisplay, LocalhostBecomesUnix) {
    EXPECT_EQ(xauth_display("localhost:10.0"), "unix:10.0");
    EXPECT_EQ(xauth_display(":0"), ":0");
    EXPECT_EQ(xauth_display("otherhost:1"), "otherhost:1");
    // The whole host must be localhost; a longer name that merely begins with it stays as it is.
    EXPECT_EQ(xauth_display("localhostx:1"), "localhostx:1");
}

TEST(DisplayEndpoint, LocalDisplaysUseTheirSocketOthersTcp) {
    auto local = display_endpoint(":5");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->kind, DisplayEndpoint::Kind::unix_socket);
    EXPECT_EQ(local->number, 5u);
    auto unix_form = display_endpoint("unix:5.0");
    ASSERT_TRUE(unix_form);
    EXPECT_EQ(unix_form->kind, DisplayEndpoint::Kind::unix_socket);
    EXPECT_EQ(unix_form->number, 5u);

    const struct {
        const char* display;
        const char* host;
        std::uint16_t port;
    } tcp[] = {
        {"localhost:10.0", "localhost", 6010}, {"127.0.0.1:12", "127.0.0.1", 6012}, {"h:59535", "h", 65535}};
    // The port is 6000 plus the display number, so 59535 lands exactly on 65535, the last port.
    for (const auto& c : tcp) {
        auto e = display_endpoint(c.display);
        ASSERT_TRUE(e) << c.display;
        EXPECT_EQ(e->kind, DisplayEndpoint::Kind::tcp);
        EXPECT_EQ(e->host, c.host);
        EXPECT_EQ(e->port, c.port);
    }
    // 6000 + 59536 is 65536, which a 16-bit port would wrap to 0.
    EXPECT_EQ(display_endpoint("h:59536").error().message, "display number too large");
    EXPECT_EQ(display_endpoint("nocolon").error().message, "cannot parse display number in \"nocolon\"");
}

}  // namespace
}  // namespace quorv::x11
