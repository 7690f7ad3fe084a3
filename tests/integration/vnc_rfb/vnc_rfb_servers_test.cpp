// The client against real servers on 127.0.0.1: TigerVNC's Xvnc (logins, each encoding offered
// alone and the whole list, the cursor shape, desktop resizing) and x11vnc on Xvfb (password file).
// Frames are compared pixel for pixel with an xwd dump of the server's display.
#include "peers/vnc_servers.hpp"
#include "rfb_test_client.hpp"
#include "runtime/deadline.hpp"
#include "vnc/rfb/errors.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <thread>

namespace quorv::vnc::rfb {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testpeers::VncServer;
using testpeers::XImage;

// A picture with a gradient (many colours), blocks of few colours and a flat area, so that the
// servers use their different tile and compression kinds.
XImage test_picture() {
    // Every byte starts at 255 and the loop writes only bytes 0 to 2 of each pixel, so the fourth
    // byte stays 255 throughout.
    XImage p{200, 150, std::vector<std::uint8_t>(200 * 150 * 4, 255)};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Four bytes a pixel, rows without padding: x = 5, y = 2 gives (2 * 200 + 5) * 4 =
            // 1620.
            std::uint8_t* px = p.pixels.data() + (y * p.width + x) * 4;
            if (x < 100) {
                // x stays below 100, so x * 2 reaches at most 198; the modulo keeps the third byte
                // at 250 or less. None of the three casts loses bits.
                px[0] = static_cast<std::uint8_t>(x * 2);
                px[1] = static_cast<std::uint8_t>(y);
                px[2] = static_cast<std::uint8_t>((x * y) % 251);
            } else if (y < 75) {
                // Cells of 7 by 5 pixels in four colours, shifted from row to row so they form
                // diagonals. At x = 100, y = 30 the sum is 14 + 6 = 20, so c is 0 and the colour
                // is 40, 200, 0.
                const std::uint32_t c = ((x / 7) + (y / 5)) % 4;
                px[0] = static_cast<std::uint8_t>(40 + c * 50);
                px[1] = static_cast<std::uint8_t>(200 - c * 30);
                px[2] = static_cast<std::uint8_t>(c * 60);
            } else {
                px[0] = 10;
                px[1] = 120;
                px[2] = 240;
            }
        }
    return p;
}

// Samples four points instead of the whole picture: (5, 5) and (99, 149) lie in the gradient,
// (150, 30) in the blocks and (190, 140) in the flat area. Only the three colour bytes are
// compared, not the fourth. A change to the regions of test_picture should keep a sample in each.
bool shows(const XImage& dump, const XImage& pic, std::uint32_t at_x, std::uint32_t at_y) {
    // The indexing below relies on this check. With the picture at 60, 40 the dump must be at
    // least 260 by 190.
    if (dump.width < at_x + pic.width || dump.height < at_y + pic.height) return false;
    for (const auto& [x, y] :
         {std::pair{5U, 5U}, std::pair{150U, 30U}, std::pair{190U, 140U}, std::pair{99U, 149U}})
        for (int c = 0; c < 3; ++c)
            if (dump.pixels[((at_y + y) * dump.width + at_x + x) * 4 + c] !=
                pic.pixels[(y * pic.width + x) * 4 + c])
                return false;
    return true;
}

// Puts the picture on the display and returns the display's dump once it shows it.
XImage put_picture(VncServer& server, std::uint32_t at_x = 0, std::uint32_t at_y = 0) {
    // Only waits and compares: the caller must already have started the picture with show_picture,
    // or moved its window to at_x, at_y.
    const XImage pic = test_picture();
    XImage dump;
    // 300 tries with 100 ms between them, so about 30 seconds plus the time the dumps take.
    for (int i = 0; i < 300; ++i) {
        dump = server.dump();
        if (shows(dump, pic, at_x, at_y)) return dump;
        std::this_thread::sleep_for(100ms);
    }
    // ADD_FAILURE does not end the test, so the caller still gets the last dump and goes on with
    // it.
    ADD_FAILURE() << "the picture never showed on " << server.display();
    return dump;
}

// The defaults describe a failed login: no match, an empty frame and security type 0. An empty
// login means the connection was made.
struct SyncOutcome {
    std::string login;  // the user's sentence when the login failed
    bool matched = false;
    testing::Frame frame;
    std::uint8_t security_type = 0;
};

SyncOutcome connect_and_sync(std::uint16_t port, const XImage& want, ClientSettings settings) {
    SyncOutcome out;
    // The coroutine writes to `out` and reads the arguments by reference, so run_on_strand may
    // return only once it has ended.
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await testing::connect_client(port, settings);
        if (!client) {
            // A refused login is a result here, not a test failure; the caller decides which
            // sentence it expects.
            out.login = auth_error_text(client.error());
            co_return;
        }
        out.security_type = (*client)->info().security_type;
        auto matched =
            co_await testing::sync_frame(**client, out.frame, want.pixels, want.width, want.height);
        // An error while syncing is reported here with its message, apart from a plain mismatch,
        // which only leaves `matched` false.
        EXPECT_TRUE(matched.ok()) << matched.message();
        out.matched = matched && *matched;
        co_await (*client)->close();
    });
    return out;
}

// Replaces the whole default encoding list, so a test sees just what it names; the other settings
// keep their defaults.
ClientSettings offering(std::vector<std::int32_t> encodings, std::string password = "") {
    ClientSettings s;
    s.encodings = std::move(encodings);
    s.password = std::move(password);
    return s;
}

struct EncodingCase {
    const char* name;
    std::vector<std::int32_t> encodings;
};

// Holds no state: every parameter starts a server of its own in the test body.
class XvncEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XvncEncodings, FrameMatchesTheDisplay) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    server.show_picture(test_picture(), "quorvpicture");
    // The dump covers the whole display, so the background around the picture has to match too.
    const XImage want = put_picture(server);
    const auto got = connect_and_sync(server.port(), want, offering(GetParam().encodings));
    EXPECT_EQ(got.login, "");
    EXPECT_TRUE(got.matched) << "raw " << got.frame.raw << " copies " << got.frame.copies << " jpegs "
                             << got.frame.jpegs << " sizes " << got.frame.sizes.size() << " cursors "
                             << got.frame.cursors.size() << " " << got.frame.width << "x" << got.frame.height;
    // Expected in each case, also for tight and zrle, whose lists do not contain the raw encoding.
    EXPECT_GT(got.frame.raw, 0);
}

// The case name becomes the end of the test name, as in
// Rfb/XvncEncodings.FrameMatchesTheDisplay/zrle. GoogleTest wants these unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rfb, XvncEncodings,
                         ::testing::Values(EncodingCase{"raw", {encoding::raw}},
                                           EncodingCase{"tight", {encoding::tight}},
                                           EncodingCase{"zrle", {encoding::zrle}},
                                           EncodingCase{"all", default_encodings()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves the window named `name` on the server's display (xdotool).
bool move_window(VncServer& server, const std::string& name, int x, int y) {
    // The search prints one window id a line and the first is taken. With no match the id is
    // empty, and the && below returns false without running windowmove.
    const auto search = server.run_tool({"xdotool", "search", "--name", name});
    const std::string id = search.output.substr(0, search.output.find('\n'));
    return !id.empty() &&
           server.run_tool({"xdotool", "windowmove", id, std::to_string(x), std::to_string(y)}).status == 0;
}

TEST(RfbXvnc, CopyRectMovesAWindow) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    server.show_picture(test_picture(), "quorvmove");
    XImage want = put_picture(server);
    // Raw need not be listed: the protocol lets a server send raw rectangles to any client, and
    // the parts that are not copies can come that way.
    const ClientSettings settings = offering({encoding::copy_rect});
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await testing::connect_client(server.port(), settings);
        // ASSERT macros contain a plain return, which a coroutine does not allow, hence EXPECT
        // followed by co_return.
        EXPECT_TRUE(client.ok());
        if (!client) co_return;
        // One frame serves both syncs. The first must be complete before the window moves, because
        // a copy rectangle takes its pixels from what the client already holds.
        testing::Frame frame;
        auto first = co_await testing::sync_frame(**client, frame, want.pixels, want.width, want.height);
        EXPECT_TRUE(first && *first);
        EXPECT_TRUE(move_window(server, "quorvmove", 60, 40));
        // Waits until the server's display shows the move, so the second sync compares with the
        // new position and not a half-drawn one.
        want = put_picture(server, 60, 40);
        auto second = co_await testing::sync_frame(**client, frame, want.pixels, want.width, want.height);
        EXPECT_TRUE(second && *second);
        // Matching pixels alone would also pass if the server had sent the moved window afresh;
        // this proves that a copy was used.
        EXPECT_GT(frame.copies, 0);
        co_await (*client)->close();
    });
}

TEST(RfbXvnc, CursorShape) {
    VncServer::Options options;
    options.retro = true;  // a visible root cursor
    VncServer server(options);
    ASSERT_TRUE(server.ready()) << server.log();
    server.run_tool({"xdotool", "mousemove", "50", "50"});
    const ClientSettings settings = offering({encoding::raw, encoding::cursor});
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await testing::connect_client(server.port(), settings);
        EXPECT_TRUE(client.ok());
        if (!client) co_return;
        testing::Frame frame;
        EXPECT_TRUE((co_await (*client)->send_pointer(20, 20, 0)).ok());
        // A shape of width 0 does not end the wait, since it has no pixels to check.
        auto st = co_await testing::pump_until(
            **client, frame, [&] { return !frame.cursors.empty() && frame.cursors.back().width > 0; });
        EXPECT_TRUE(st.ok()) << st.message();
        co_await (*client)->close();
        // The failed expectation above does not stop the coroutine, and back() on an empty vector
        // is undefined.
        if (frame.cursors.empty()) {
            ADD_FAILURE() << "no cursor shape";
            co_return;
        }
        const CursorShape& shape = frame.cursors.back();
        EXPECT_GT(shape.width, 0);
        EXPECT_GT(shape.height, 0);
        // Four bytes a pixel: a 16 by 16 shape would need 1024. The size_t makes the product
        // unsigned and wide before it is compared.
        EXPECT_EQ(shape.pixels.size(), std::size_t{shape.width} * shape.height * 4);
        int opaque = 0;
        int clear = 0;
        // Starts at byte 3, the first pixel's alpha, and steps a pixel at a time. Any alpha other
        // than 255 counts as clear.
        for (std::size_t i = 3; i < shape.pixels.size(); i += 4) (shape.pixels[i] == 255 ? opaque : clear)++;
        EXPECT_GT(opaque, 0);  // the X cursor has a shape and a transparent surround
        EXPECT_GT(clear, 0);
        // The hotspot counts from zero, so it must be strictly less than the size to lie inside
        // the shape.
        EXPECT_LT(shape.hotspot_x, shape.width);
        EXPECT_LT(shape.hotspot_y, shape.height);
    });
}

struct ResizeOutcome {
    // Either the size granted, such as "400x300", or the error's message, so that one comparison
    // covers both results.
    std::string outcome;
    std::uint16_t frame_width = 0, frame_height = 0;
};

ResizeOutcome resize_on(VncServer& server, std::uint16_t w, std::uint16_t h) {
    ResizeOutcome out;
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        auto client = co_await testing::connect_client(server.port(), ClientSettings());
        EXPECT_TRUE(client.ok());
        if (!client) co_return;
        // The spawned coroutine captures this pointer by value and so holds a share of the client
        // itself.
        std::shared_ptr<Client> cl = *client;
        testing::Frame frame;
        // The server's screen layout arrives with the first update.
        auto st = co_await testing::pump_until(
            *cl, frame, [&] { return frame.sizes.size() >= 2 && !frame.sizes.back().screens.empty(); });
        EXPECT_TRUE(st.ok());
        bool finished = false;
        // The resize runs beside this coroutine, which has to go on pumping updates to see the new
        // frame size; awaiting it here would leave the frame unpumped until it returned.
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&, cl]() -> asio::awaitable<void> {
                auto r = co_await cl->resize(w, h, std::chrono::steady_clock::now() + 5s);
                out.outcome = r ? std::to_string(r->width) + "x" + std::to_string(r->height) : r.message();
                finished = true;
            },
            asio::detached);
        st = co_await testing::pump_until(*cl, frame, [&] { return finished && frame.width == w; });
        EXPECT_TRUE(st.ok());
        out.frame_width = frame.width;
        out.frame_height = frame.height;
        co_await cl->close();
    });
    return out;
}

TEST(RfbXvnc, ResizeDoneAndRefused) {
    {
        VncServer server(VncServer::Options{});
        ASSERT_TRUE(server.ready()) << server.log();
        const auto got = resize_on(server, 400, 300);
        EXPECT_EQ(got.outcome, "400x300");
        EXPECT_EQ(got.frame_width, 400);
        EXPECT_EQ(got.frame_height, 300);
        // The dump shows that the server's own display changed size, not only the client's idea of
        // it.
        const XImage dump = server.dump();
        EXPECT_EQ(dump.width, 400U);
    }
    {
        VncServer::Options options;
        options.accept_resize = false;
        VncServer server(options);
        ASSERT_TRUE(server.ready()) << server.log();
        const auto got = resize_on(server, 400, 300);
        EXPECT_EQ(got.outcome, "the server does not allow resizing");
        EXPECT_EQ(got.frame_width, 320);
    }
}

// An empty sentence means the login should succeed. The type is compared only then; rows with a
// sentence carry 0, which nothing checks.
struct ServerLoginCase {
    const char* name;
    std::vector<std::string> types;
    std::string server_password;
    std::string password;
    std::string sentence;
    std::uint8_t type;
};

TEST(RfbXvnc, Logins) {
    // Taken from the client's own constant, so a rewording there does not break the rows that use
    // it; the wrong-password sentence is spelled out.
    const std::string unsupported(kTextUnsupportedLogin);
    const ServerLoginCase cases[] = {
        {"none", {"None"}, "", "", "", 1},
        {"password", {"VncAuth"}, "s3cret!x", "s3cret!x", "", 2},
        {"wrong password", {"VncAuth"}, "s3cret!x", "guess", "Wrong VNC password", 0},
        {"only TLS", {"TLSVnc"}, "s3cret!x", "s3cret!x", unsupported, 0},
        {"TLS beside the password", {"TLSVnc", "VncAuth"}, "s3cret!x", "s3cret!x", "", 2},
    };
    for (const ServerLoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        VncServer::Options options;
        options.security_types = c.types;
        options.password = c.server_password;
        VncServer server(options);
        // A server that does not start ends the whole test, including the cases after it; the
        // trace above names the row.
        ASSERT_TRUE(server.ready()) << server.log();
        // No picture is shown here: the bare display is enough to prove that the session works
        // after the login.
        const XImage want = server.dump();
        const auto got = connect_and_sync(server.port(), want, offering(default_encodings(), c.password));
        EXPECT_EQ(got.login, c.sentence);
        if (c.sentence.empty()) {
            EXPECT_TRUE(got.matched);
            // With TLSVnc offered beside VncAuth the client has to settle on type 2, the one it
            // supports.
            EXPECT_EQ(got.security_type, c.type);
        }
    }
}

TEST(RfbX11vnc, PasswordFileLogin) {
    VncServer::Options options;
    options.x11vnc = true;
    options.password = "pa55word";
    VncServer server(options);
    ASSERT_TRUE(server.ready()) << server.log();
    server.show_picture(test_picture(), "quorvx11");
    const XImage want = put_picture(server);
    // The failed login returns before any sync, so `want` plays no part here. The second login
    // uses the same server and thereby shows that a wrong password does not shut it to later
    // clients.
    const auto wrong = connect_and_sync(server.port(), want, offering(default_encodings(), "nope"));
    EXPECT_EQ(wrong.login, "Wrong VNC password");
    const auto right = connect_and_sync(server.port(), want, offering(default_encodings(), "pa55word"));
    EXPECT_EQ(right.login, "");
    EXPECT_TRUE(right.matched);
}

TEST(RfbX11vnc, TlsAroundTheWholeConnectionIsNoLogin) {
    // No banner arrives in the clear: the handshake ends at the caller's limit (20 seconds in the
    // session, shorter here) or with an input/output error, never connected and never hanging.
    VncServer::Options options;
    options.x11vnc = true;
    options.ssl = true;
    VncServer server(options);
    ASSERT_TRUE(server.ready()) << server.log();
    // Two layers: an empty optional means the deadline struck first, a value holds the result of
    // the connection attempt.
    std::optional<Result<std::shared_ptr<Client>>> got;
    testing::run_on_strand([&]() -> asio::awaitable<void> {
        got = co_await runtime::with_deadline(5s, testing::connect_client(server.port(), ClientSettings()));
        // An unexpected connection is closed inside the coroutine; the assertion after it then
        // fails the test.
        if (got && *got) co_await (**got)->close();
    });
    // Running into the deadline counts as a pass. Only a finished attempt is checked, and it must
    // be an error with a message.
    if (got) {
        ASSERT_FALSE(got->ok());
        EXPECT_FALSE(got->message().empty());
    }
}

}  // namespace
}  // namespace quorv::vnc::rfb
