// The forwarding cookies with a scripted xauth that records its arguments, and the search for
// this computer's X server when DISPLAY is not set.
#include <gtest/gtest.h>

#include <boost/asio/local/stream_protocol.hpp>

#include "runtime/runtime.hpp"
#include "scratch.hpp"
#include "support/log_capture.hpp"
#include "x11/credentials.hpp"

namespace quorv::x11 {
namespace {

using namespace std::chrono_literals;

// Runs x11_credentials to completion with its temporary folder and socket folder moved into a
// scratch folder, so the result does not depend on the desktop the tests run on. What happened is
// then read from the returned record, the "calls" file and the state of the temporary folder.
class Credentials : public ::testing::Test {
  protected:
    runtime::Runtime rt{2, 2};
    test::Scratch scratch;
    // Initialised from scratch, so it must stay declared after it.
    std::filesystem::path temp = scratch.path() / "temp";
    CredentialPlaces places;

    void SetUp() override {
        // The folder has to exist before temp_empty is used, as is_empty throws on a missing path.
        std::filesystem::create_directory(temp);
        places.temp_folder = temp;
        // Display n is served on TCP port 6000 + n, and 66000 is above the highest port, 65535.
        places.probe.number = 60000;  // past the TCP ports: only the socket folder below is probed
        places.probe.socket_folder = scratch.path() / "sockets";
    }
    // An xauth that appends each run's arguments as one line to "calls" and lists `listing`.
    std::string xauth(const std::string& listing, int exit_code = 0) {
        // "$*" joins the arguments with spaces and >> appends, so two runs leave two lines in
        // order. The listing stands in single quotes and must not contain one itself.
        return scratch.script("xauth", "echo \"$*\" >> " + (scratch.path() / "calls").string() +
                                           "; printf '%s\\n' '" + listing + "'; exit " +
                                           std::to_string(exit_code));
    }
    Result<X11Record> run(X11Request request) {
        return rt.block_on(x11_credentials(std::move(request), places));
    }
    bool temp_empty() const { return std::filesystem::is_empty(temp); }
};

// Name, protocol and cookie in hex; the hex digits are the same 16 bytes as kCookie.
constexpr const char* kListing = "host/unix:10  MIT-MAGIC-COOKIE-1  000102030405060708090a0b0c0d0e0f";
const std::vector<std::uint8_t> kCookie{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST_F(Credentials, TrustedReadsTheDisplaysCookieByItsUnixName) {
    const auto program = xauth(kListing);
    // The request holds the display, the xauth program, the optional timeout and whether the
    // forwarding is trusted. The lookup uses unix:10.0, while the record keeps the display as it
    // was given.
    auto got = run({"localhost:10.0", program, std::nullopt, true});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(scratch.read("calls"), "list unix:10.0\n");
    EXPECT_EQ(got->display, "localhost:10.0");
    EXPECT_EQ(got->screen, 0u);
    EXPECT_EQ(got->auth_protocol, "MIT-MAGIC-COOKIE-1");
    EXPECT_EQ(got->real_cookie, kCookie);
    EXPECT_EQ(got->fake_cookie.size(), kCookie.size());
    EXPECT_NE(got->fake_cookie, kCookie);
    EXPECT_FALSE(got->refuse_after);
}

TEST_F(Credentials, ScreenOfTheDisplay) {
    auto got = run({":0.1", xauth(kListing), std::nullopt, true});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->screen, 1u);
}

// The script creates "calls" on its first run, so the missing file shows that the display was
// refused before xauth was started.
TEST_F(Credentials, UnsafeDisplayRunsNoXauth) {
    const auto program = xauth(kListing);
    auto got = run({"host :0", program, std::nullopt, true});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "DISPLAY \"host :0\" invalid; X11 forwarding is off");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "calls"));
}

TEST_F(Credentials, TrustedWithoutXauthFallsBackToRandomCookies) {
    // No program set, a path that does not exist, and an xauth that exits with 1: a trusted
    // request succeeds in all three, with two different random cookies of 16 bytes.
    for (const std::string& location : {std::string(), (scratch.path() / "absent").string(), xauth("", 1)}) {
        auto got = run({":0", location, std::nullopt, true});
        ASSERT_TRUE(got) << location;
        EXPECT_EQ(got->auth_protocol, "MIT-MAGIC-COOKIE-1");
        EXPECT_EQ(got->real_cookie.size(), 16u);
        EXPECT_EQ(got->fake_cookie.size(), 16u);
        EXPECT_NE(got->real_cookie, got->fake_cookie);
        EXPECT_FALSE(got->refuse_after);
    }
}

// Unlike a trusted request, an untrusted one gets no random cookie in place of the missing data.
// It fails, and the temporary folder must be empty even then.
TEST_F(Credentials, UntrustedWithoutXauthDataFails) {
    for (const std::string& location : {std::string(), xauth("", 1), xauth("only two")}) {
        auto got = run({":0", location, 1200s, false});
        ASSERT_FALSE(got) << location;
        EXPECT_EQ(got.error().message, "untrusted X11 forwarding setup failed: xauth key data not generated");
        EXPECT_TRUE(temp_empty());
    }
}

TEST_F(Credentials, UntrustedGeneratesInAPrivateFolderWithTheTimeout) {
    const auto program = xauth(kListing);
    const auto before = std::chrono::steady_clock::now();
    auto got = run({"localhost:10.0", program, 1200s, false});
    ASSERT_TRUE(got) << got.error().message;
    const std::string calls = scratch.read("calls");
    // The first line is the generate run and the second the list run, which reads the cookie from
    // the same private file.
    const auto newline = calls.find('\n');
    const std::string generate = calls.substr(0, newline);
    const std::string list = calls.substr(newline + 1);
    // -f <temp>/quorv-xauth-<hex>/xauthfile generate unix:10.0 MIT-MAGIC-COOKIE-1 untrusted timeout 1260
    EXPECT_TRUE(generate.starts_with("-f " + temp.string() + "/quorv-xauth-")) << generate;
    EXPECT_TRUE(generate.ends_with("/xauthfile generate unix:10.0 MIT-MAGIC-COOKIE-1 untrusted timeout 1260"))
        << generate;
    EXPECT_TRUE(list.ends_with("/xauthfile list unix:10.0\n")) << list;
    EXPECT_EQ(got->real_cookie, kCookie);
    ASSERT_TRUE(got->refuse_after);
    // The refusal time uses the requested 1200 seconds, not the 1260 given to xauth, so refusal
    // starts before the generated cookie expires. The clock readings before and after the call
    // bound it on both sides.
    EXPECT_GE(*got->refuse_after, before + 1200s);
    EXPECT_LE(*got->refuse_after, std::chrono::steady_clock::now() + 1200s);
    EXPECT_TRUE(temp_empty()) << "the xauth folder is removed after the set-up";
}

TEST_F(Credentials, UntrustedWithoutTimeoutHasNoRefusalTime) {
    auto got = run({":3", xauth(kListing), std::nullopt, false});
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->refuse_after);
    EXPECT_EQ(scratch.read("calls").find("timeout"), std::string::npos);
}

// The cap is the largest 32-bit unsigned value. 4294967235 + 60 reaches it exactly; for
// seconds::max() the sum would overflow, so the limit has to be applied before adding.
TEST(XauthGenerateTimeout, SecondsPlusSixtyCapped) {
    EXPECT_EQ(xauth_generate_timeout(1200s), 1260u);
    EXPECT_EQ(xauth_generate_timeout(0s), 60u);
    EXPECT_EQ(xauth_generate_timeout(std::chrono::seconds(4294967295LL - 60)), 4294967295u);
    EXPECT_EQ(xauth_generate_timeout(std::chrono::seconds(4294967295LL)), 4294967295u);
    EXPECT_EQ(xauth_generate_timeout(std::chrono::seconds::max()), 4294967295u);
}

// SetUp names a socket folder but does not create it, so the search finds nothing.
TEST_F(Credentials, NoDisplayAndNothingServingItGivesTheSentence) {
    auto got = run({"", "", std::nullopt, true});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "no X server on this computer: X11 forwarding needs a desktop session (DISPLAY is not set)");
}

TEST_F(Credentials, NoDisplayAndSomethingUnknownOnItsSocketIsNotUsed) {
    auto& log = quorv::test::LogCapture::get();
    std::filesystem::create_directory(places.probe.socket_folder);
    boost::asio::io_context io;
    const auto socket = (places.probe.socket_folder / "X60000").string();
    // Binding creates the socket file and listening lets a client connect, even though io is never
    // run. The display is found but not accepted, so the error is the same as with no socket; only
    // the log tells the two apart.
    boost::asio::local::stream_protocol::acceptor acceptor(io, socket);  // this test program: no X server
    log.clear();
    auto got = run({"", "", std::nullopt, true});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "no X server on this computer: X11 forwarding needs a desktop session (DISPLAY is not set)");
    EXPECT_EQ(log.count("something that is not a known X server listens on display :60000"), 1u);
}

}  // namespace
}  // namespace quorv::x11
