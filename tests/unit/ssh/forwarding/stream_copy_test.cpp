#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <functional>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "memory_stream.hpp"
#include "ssh/forwarding/stream_copy.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::forwarding {
namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;
using namespace std::chrono_literals;

// A copy between two socket pairs: the test holds `left` and `right`, the copy the other ends.
// The copy runs on its own thread; the test talks to its ends with blocking calls.
struct CopyRig {
    asio::io_context io;
    Socket left{io}, right{io};
    std::optional<std::chrono::steady_clock::duration> took;
    std::thread runner;

    explicit CopyRig(IdleLimit limit) {
        Socket left_inner(io), right_inner(io);
        asio::local::connect_pair(left, left_inner);
        asio::local::connect_pair(right, right_inner);
        auto start = std::chrono::steady_clock::now();
        asio::co_spawn(
            io,
            [](Socket a, Socket b, IdleLimit l) -> asio::awaitable<void> {
                co_await copy_forwarded_stream(unix_stream(std::move(a)), unix_stream(std::move(b)), l);
            }(std::move(left_inner), std::move(right_inner), limit),
            [this, start](std::exception_ptr) { took = std::chrono::steady_clock::now() - start; });
        runner = std::thread([this] { io.run(); });
    }
    ~CopyRig() {
        if (runner.joinable()) runner.join();
    }
    void wait() { runner.join(); }
};

std::string read_all(Socket& s) {
    std::string out;
    boost::system::error_code ec;
    asio::read(s, asio::dynamic_buffer(out), ec);
    EXPECT_EQ(ec, asio::error::eof);
    return out;
}

TEST(ForwardedStreamCopy, AHalfClosedClientStillGetsTheWholeAnswer) {
    CopyRig rig(std::nullopt);
    asio::write(rig.left, asio::buffer(std::string("request")));
    rig.left.shutdown(Socket::shutdown_send);
    EXPECT_EQ(read_all(rig.right), "request");  // the far side saw the end of data
    // The answer is larger than one buffer and is carried in several reads.
    const std::string answer(5 * kCopyBufferSize + 123, 'a');
    std::thread writer([&] {
        asio::write(rig.right, asio::buffer(answer));
        rig.right.shutdown(Socket::shutdown_send);
    });
    EXPECT_EQ(read_all(rig.left), answer);
    writer.join();
    rig.wait();
    ASSERT_TRUE(rig.took);
}

TEST(ForwardedStreamCopy, ItEndsOnlyWhenBothDirectionsHaveEnded) {
    CopyRig rig(std::nullopt);
    rig.right.shutdown(Socket::shutdown_send);
    EXPECT_EQ(read_all(rig.left), "");
    std::this_thread::sleep_for(300ms);
    // The other direction still carries data.
    asio::write(rig.left, asio::buffer(std::string("late")));
    rig.left.shutdown(Socket::shutdown_send);
    EXPECT_EQ(read_all(rig.right), "late");
    rig.wait();
}

TEST(ForwardedStreamCopy, AnIdleConnectionEndsAfterItsLimitWithOneLine) {
    auto& log = ::quorv::test::LogCapture::get("debug");
    log.clear();
    CopyRig rig(std::chrono::milliseconds(1500));
    rig.wait();
    ASSERT_TRUE(rig.took);
    EXPECT_GE(*rig.took, 1500ms);
    EXPECT_LT(*rig.took, 3000ms);
    EXPECT_EQ(log.count("Forwarded connection closed after 1s idle (ChannelTimeout)"), 1u);
    // Its streams are closed: both ends see the end.
    EXPECT_EQ(read_all(rig.left), "");
    EXPECT_EQ(read_all(rig.right), "");
}

TEST(ForwardedStreamCopy, DataInOneDirectionPostponesTheIdleEnd) {
    CopyRig rig(std::chrono::seconds(1));
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(400ms);
        asio::write(rig.left, asio::buffer(std::string("x")));
        char c = 0;
        asio::read(rig.right, asio::buffer(&c, 1));
        EXPECT_EQ(c, 'x');
    }
    EXPECT_FALSE(rig.took.has_value());  // 2.4 s in, still copying
    rig.wait();
    ASSERT_TRUE(rig.took);
    EXPECT_GE(*rig.took, 3400ms);
}

TEST(ForwardedStreamCopy, WithoutALimitASilentConnectionStaysOpen) {
    CopyRig rig(std::nullopt);
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(rig.took.has_value());
    rig.left.shutdown(Socket::shutdown_send);
    rig.right.shutdown(Socket::shutdown_send);
    rig.wait();
    EXPECT_TRUE(rig.took.has_value());
}

TEST(ForwardedStreamCopy, ARefusedWriteEndsOnlyItsDirection) {
    asio::io_context io;
    auto first = std::make_unique<test::MemoryStream>("to second", 4);
    auto second = std::make_unique<test::MemoryStream>("to first", 4);
    first->refuse_writes = true;
    auto* a = first.get();
    auto* b = second.get();
    std::string got_first, got_second;
    bool a_shut = false, b_shut = false;
    asio::co_spawn(
        io,
        [](std::unique_ptr<ByteStream> x, std::unique_ptr<ByteStream> y, test::MemoryStream* a,
           test::MemoryStream* b, std::string& got_b, bool& a_shut, bool& b_shut) -> asio::awaitable<void> {
            // Look at the streams before the copy releases them.
            struct Peek final : ByteStream {
                std::unique_ptr<ByteStream> inner;
                std::function<void()> at_end;
                explicit Peek(std::unique_ptr<ByteStream> s, std::function<void()> f)
                    : inner(std::move(s)), at_end(std::move(f)) {}
                ~Peek() override { at_end(); }
                asio::awaitable<Result<std::size_t>> read(std::span<char> buf) override {
                    co_return co_await inner->read(buf);
                }
                asio::awaitable<Status> write(std::span<const char> d) override {
                    co_return co_await inner->write(d);
                }
                asio::awaitable<Status> shutdown_write() override {
                    co_return co_await inner->shutdown_write();
                }
            };
            auto px = std::make_unique<Peek>(std::move(x), [&, a] { a_shut = a->shut_down; });
            auto py = std::make_unique<Peek>(std::move(y), [&, b] {
                got_b = b->written;
                b_shut = b->shut_down;
            });
            co_await copy_forwarded_stream(std::move(px), std::move(py), std::nullopt);
        }(std::move(first), std::move(second), a, b, got_second, a_shut, b_shut),
        asio::detached);
    io.run();
    (void)got_first;
    EXPECT_EQ(got_second, "to second");  // the other direction went on
    EXPECT_TRUE(b_shut);
    EXPECT_TRUE(a_shut);  // the refused destination got its shutdown attempt
}

// A connection holds a small buffer until its traffic fills it: the many quiet connections of a
// SOCKS proxy stay light, and a bulk transfer still moves large pieces.
TEST(ForwardedStreamCopy, EachDirectionStartsSmallAndGrowsWithBulkData) {
    // Forwards to a stream the test keeps, so that it can be read after the copy has ended.
    struct Borrowed final : ByteStream {
        test::MemoryStream& inner;
        explicit Borrowed(test::MemoryStream& s) : inner(s) {}
        asio::awaitable<Result<std::size_t>> read(std::span<char> buf) override {
            co_return co_await inner.read(buf);
        }
        asio::awaitable<Status> write(std::span<const char> d) override { co_return co_await inner.write(d); }
        asio::awaitable<Status> shutdown_write() override { co_return co_await inner.shutdown_write(); }
    };
    const std::string bulk(3 * kCopyBufferSize, 'b');
    test::MemoryStream source(bulk, bulk.size());  // hands out as much as each read asks
    test::MemoryStream sink("quiet", 1);
    asio::io_context io;
    asio::co_spawn(io,
                   copy_forwarded_stream(std::make_unique<Borrowed>(source), std::make_unique<Borrowed>(sink),
                                         std::nullopt),
                   asio::detached);
    io.run();
    EXPECT_EQ(sink.written, bulk);
    EXPECT_EQ(source.written, "quiet");
    const std::vector<std::size_t> expected{16 * 1024,  32 * 1024,  64 * 1024, 128 * 1024,
                                            256 * 1024, 256 * 1024, 16 * 1024};
    EXPECT_EQ(sink.write_sizes, expected);  // 768 KiB: the doubling, then the largest pieces
}

// A forwarded connection is often interactive: a small reply written right after another must go
// out at once, not wait for the first one's acknowledgement.
TEST(ForwardedStreamCopy, ATcpEndSendsWithoutDelay) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted = acceptor.accept();
    const int fd = accepted.native_handle();
    auto stream = tcp_stream(std::move(accepted));
    int on = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
    EXPECT_NE(on, 0);
}

}  // namespace
}  // namespace quorv::ssh::forwarding
