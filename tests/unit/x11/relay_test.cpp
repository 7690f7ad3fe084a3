// The X11 channel relay between a socket pair (standing for the channel) and a display socket
// served by the test: cookie swap, refusals, the display's Unix socket and TCP port, idle limit.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "runtime/runtime.hpp"
#include "scratch.hpp"
#include "ssh/forwarding/x11_relay.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::forwarding {
namespace {

using namespace std::chrono_literals;

// Each test puts the relay on one end of a socket pair, plays the X client on the other end and,
// where a display is needed, serves it from a listening socket. The fixture's start() runs the
// relay as a coroutine on the runtime, and relay_done becomes ready once that coroutine has
// finished. A test then sends a set-up request, looks at what reaches the display, and checks the
// end of the channel and the captured log. Descriptors are owned by scope, so replacing one with
// an empty owner is how a test hangs up.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // The old descriptor moves into the right-hand object and is closed with it. For a
        // temporary, as in `served = Fd()`, that is at the end of the statement.
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

void send_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would end the whole test program.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    // poll also answers 1 for a hang-up or an error, so a closed stream counts as readable and the
    // recv that follows tells the difference. On a listener it means that a connection is waiting.
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// Exactly `n` bytes, or fewer when the stream ends or nothing comes for two seconds.
std::vector<std::uint8_t> receive(int fd, std::size_t n) {
    std::vector<std::uint8_t> out;
    while (out.size() < n && readable(fd, 2000ms)) {
        std::uint8_t buffer[4096];
        // Asking for no more than is still wanted leaves later bytes in the socket for the next
        // call.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

bool at_end(int fd) {
    // Silence is not an end: a stream still open after three seconds gives false, and so does one
    // with a byte left to read.
    if (!readable(fd, 3000ms)) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;  // closed, or reset over bytes it never read
}

Fd listen_unix(const std::string& name) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    // The length covers exactly the name, with no closing zero. Abstract names, which begin with a
    // zero byte, count every byte up to this length, so one more would make a different name.
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

// A TCP listener on 127.0.0.1 at a port of some display number above 100; the number.
std::pair<Fd, std::uint32_t> listen_tcp_display() {
    for (std::uint32_t number = 100; number < 400; ++number) {
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port already in use makes bind fail; the descriptor then closes at the end of the pass
        // and the next number is tried, from port 6100 up to 6399.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd.get(), 4) == 0)
            return {std::move(fd), number};
    }
    ADD_FAILURE() << "no free display port";
    return {Fd(), 0};
}

Fd accept_within(int listener, std::chrono::milliseconds limit) {
    // Polling first keeps a connection that never comes from blocking the test for good; the
    // caller gets an empty Fd and checks for it.
    if (!readable(listener, limit)) return Fd();
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

std::vector<std::uint8_t> setup_request(const std::vector<std::uint8_t>& cookie) {
    std::vector<std::uint8_t> out;
    out.reserve(12 + 20 + cookie.size() + 4);
    // Little-endian order, protocol version 11.0 and a name length of 18. The cookie length
    // follows as one low byte and a zero, so cookies here must be shorter than 256 bytes.
    for (int b : {int{'l'}, 0, 11, 0, 0, 0, 18, 0}) out.push_back(static_cast<std::uint8_t>(b));
    for (std::uint8_t b :
         {static_cast<std::uint8_t>(cookie.size()), std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        out.push_back(b);
    // The 18 bytes of the name are padded to 20, so a 16-byte cookie makes a request of 12 + 20 +
    // 16 = 48 bytes.
    for (char c : std::string_view("MIT-MAGIC-COOKIE-1")) out.push_back(static_cast<std::uint8_t>(c));
    while (out.size() % 4) out.push_back(0);
    out.insert(out.end(), cookie.begin(), cookie.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

class X11Relay : public ::testing::Test {
  protected:
    // Declared first and so destroyed last: the client's descriptor is closed and the scratch
    // folder removed before the runtime goes.
    runtime::Runtime rt{2, 2};
    x11::test::Scratch scratch;
    quorv::test::LogCapture& log = quorv::test::LogCapture::get();
    x11::X11Record record;
    Fd client;  // the X client's end of the "channel"
    std::future<void> relay_done;

    void SetUp() override {
        log.clear();
        record.display = ":77";
        record.auth_protocol = "MIT-MAGIC-COOKIE-1";
        // The two cookies differ in every byte, so a request that went through unswapped cannot
        // pass for a swapped one.
        record.real_cookie.assign(16, 0xAA);
        record.fake_cookie.assign(16, 0x55);
    }
    // Display 77 has the socket name X77. The relay is told to look in the scratch folder, which
    // keeps the tests away from the machine's real displays.
    std::string socket_file() const { return (scratch.path() / "X77").string(); }

    // Set the record up before calling this. It may be called again within a test: client and
    // relay_done are then replaced, and the old client end is closed.
    void start(IdleLimit idle = std::nullopt) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client = Fd(pair[0]);
        // The asio socket takes over pair[1], so that end must not be wrapped in an Fd as well, or
        // it would be closed twice.
        boost::asio::local::stream_protocol::socket channel_end(
            rt.executor(), boost::asio::local::stream_protocol(), pair[1]);
        // Shared because start() returns while the coroutine is still running and has yet to set
        // the promise.
        auto done = std::make_shared<std::promise<void>>();
        relay_done = done->get_future();
        auto relay = relay_x11_channel(record, unix_stream(std::move(channel_end)), idle,
                                       X11RelayPlaces{scratch.path()});
        // The relay and the promise go in as parameters, which are kept in the coroutine's frame.
        // Captures would live in the lambda object, which is gone once this statement ends.
        rt.spawn([](boost::asio::awaitable<void> relay,
                    std::shared_ptr<std::promise<void>> done) -> boost::asio::awaitable<void> {
            co_await std::move(relay);
            done->set_value();
        }(std::move(relay), done));
    }
    bool finished(std::chrono::milliseconds limit = 3000ms) {
        // Only waits and never takes the result, so it can be asked again.
        return relay_done.wait_for(limit) == std::future_status::ready;
    }
};

TEST_F(X11Relay, ByteAtATimeSetupReachesTheDisplayWithTheRealCookie) {
    Fd display = listen_unix(socket_file());
    start();
    auto request = setup_request(record.fake_cookie);
    request.push_back(0x42);  // a byte the client sent right after its request
    // One send for each byte makes the relay gather the request from pieces instead of finding it
    // whole in one read.
    for (std::uint8_t b : request) send_all(client.get(), {b});

    Fd served = accept_within(display.get(), 3000ms);
    ASSERT_GE(served.get(), 0);
    auto expected = setup_request(record.real_cookie);
    expected.push_back(0x42);
    // 49 bytes: the 48 of the request with the real cookie, then the extra byte, which must be
    // neither lost nor moved.
    EXPECT_EQ(receive(served.get(), expected.size()), expected);

    // The display's answer comes back, and the end of either side ends the relay.
    send_all(served.get(), {1, 0, 11, 0});
    EXPECT_EQ(receive(client.get(), 4), (std::vector<std::uint8_t>{1, 0, 11, 0}));
    // Closes the display's side; the relay has to pass that on to the client.
    served = Fd();
    EXPECT_TRUE(at_end(client.get()));
    client = Fd();
    EXPECT_TRUE(finished());
}

TEST_F(X11Relay, AbstractSocketIsTriedFirst) {
    // The leading zero byte puts the name in the abstract namespace. The rest equals the file's
    // path, so both listeners stand for the same display and only the order of trying decides.
    Fd abstract = listen_unix(std::string(1, '\0') + socket_file());
    Fd file = listen_unix(socket_file());
    start();
    send_all(client.get(), setup_request(record.fake_cookie));
    Fd served = accept_within(abstract.get(), 3000ms);
    EXPECT_GE(served.get(), 0);
    EXPECT_FALSE(readable(file.get(), 100ms));
}

TEST_F(X11Relay, RefusalsCloseTheChannelAndNeverTouchTheDisplay) {
    std::vector<std::uint8_t> wrong = record.fake_cookie;
    // One flipped bit, 0x55 to 0x54, is enough for a refusal. The real cookie is refused as well,
    // since a client is only ever given the fake one.
    wrong[7] ^= 1;
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* line;
    } cases[] = {
        {setup_request(wrong), "X11 connection refused: authentication data does not match"},
        {setup_request(record.real_cookie), "X11 connection refused: authentication data does not match"},
        {{'?', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "X11 connection refused: bad byte order byte"},
    };
    // A working display is listening, so a connection made in spite of the refusal would show up
    // below.
    Fd display = listen_unix(socket_file());
    for (const auto& c : cases) {
        log.clear();
        start();
        send_all(client.get(), c.bytes);
        EXPECT_TRUE(at_end(client.get())) << c.line;
        EXPECT_TRUE(finished());
        EXPECT_EQ(log.count(c.line), 1u) << c.line;
        EXPECT_FALSE(readable(display.get(), 50ms)) << "the display saw a connection: " << c.line;
    }
}

TEST_F(X11Relay, AfterTheForwardX11TimeoutChannelsAreRefused) {
    Fd display = listen_unix(socket_file());
    // The deadline has already passed when the relay starts, so even a correct cookie is refused.
    record.refuse_after = std::chrono::steady_clock::now() - 1ms;
    start();
    // The relay refuses without reading the request, so it may have closed before the request is sent.
    const auto request = setup_request(record.fake_cookie);
    (void)::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(at_end(client.get()));
    EXPECT_EQ(log.count("X11 connection refused after ForwardX11Timeout expired"), 1u);
    EXPECT_FALSE(readable(display.get(), 50ms));
}

TEST_F(X11Relay, ClientGoneDuringSetup) {
    start();
    // Three of the twelve header bytes, then the end of the stream. Only the sending side is shut,
    // so the relay has to notice the end by reading.
    send_all(client.get(), {'l', 0, 11});
    ::shutdown(client.get(), SHUT_WR);
    EXPECT_TRUE(finished());
    EXPECT_EQ(log.count("X11 connection closed during setup"), 1u);
}

TEST_F(X11Relay, DisplayThatCannotBeReached) {
    start();
    send_all(client.get(), setup_request(record.fake_cookie));
    EXPECT_TRUE(at_end(client.get()));
    // Nothing listens at this name, neither abstract nor as a file. The cookie was right, so the
    // failure is logged as one of connecting and not as a refusal.
    EXPECT_EQ(log.count("X11 forwarding: cannot connect to the display: " + socket_file() + ": "), 1u);

    // These names fail before any connection is tried: one has no colon, and the other would need
    // port 6000 + 59536 = 65536.
    for (auto [display, text] : {std::pair{"nocolon", "cannot parse display number in \"nocolon\""},
                                 std::pair{"localhost:59536", "display number too large"}}) {
        log.clear();
        record.display = display;
        start();
        send_all(client.get(), setup_request(record.fake_cookie));
        EXPECT_TRUE(at_end(client.get())) << display;
        EXPECT_EQ(log.count(std::string("X11 forwarding: cannot connect to the display: ") + text), 1u)
            << display;
    }
}

TEST_F(X11Relay, NamedHostGoesOverTcp) {
    auto [display, number] = listen_tcp_display();
    // The host part sends this to TCP, and the screen after the dot must not disturb the port.
    record.display = "127.0.0.1:" + std::to_string(number) + ".0";
    start();
    send_all(client.get(), setup_request(record.fake_cookie));
    Fd served = accept_within(display.get(), 3000ms);
    ASSERT_GE(served.get(), 0);
    EXPECT_EQ(receive(served.get(), 48), setup_request(record.real_cookie));
}

TEST_F(X11Relay, IdleLimitEndsTheRelayOnceSetUp) {
    Fd display = listen_unix(socket_file());
    // After the set-up neither side sends or closes anything, so only the idle limit can end this
    // relay.
    start(1s);
    send_all(client.get(), setup_request(record.fake_cookie));
    Fd served = accept_within(display.get(), 3000ms);
    ASSERT_GE(served.get(), 0);
    // Longer than the limit of one second, to leave room for a slow machine.
    EXPECT_TRUE(finished(4000ms));
    EXPECT_EQ(log.count("Forwarded connection closed after 1s idle (ChannelTimeout)"), 1u);
}

}  // namespace
}  // namespace quorv::ssh::forwarding
