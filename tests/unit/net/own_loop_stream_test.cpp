// A connection with a loop of its own against local peers: blocking reads and writes on its
// thread, work handed over from elsewhere, a stop (or a cancelled caller) ending a blocked read,
// tasks of several requests handed over whole, a peer that closes, TLS through `openssl s_server` with the
// right and a wrong name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/own_loop_stream.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"
#include "tls_peer.hpp"

namespace quorv::net {
namespace {

namespace asio = boost::asio;
using StreamPtr = std::shared_ptr<OwnLoopStream>;

constexpr auto kBound = std::chrono::seconds(60);
constexpr const char* kPeerName = "own-loop.quorv.test";

// A listening socket on 127.0.0.1 whose one connection is served by `serve(fd)` on a thread.
class Listener {
  public:
    template <class Serve>
    explicit Listener(Serve serve) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(addr.sin_port);
        server_ = std::thread([this, serve] {
            const int peer = ::accept(fd_, nullptr, nullptr);
            if (peer >= 0) serve(peer);
        });
    }
    ~Listener() {
        ::shutdown(fd_, SHUT_RDWR);
        server_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread server_;
};

// Reads until the peer closes (bounded by the test's own peer closing).
void drain_until_closed(int fd) {
    std::array<char, 256> buffer{};
    while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
    ::close(fd);
}

// Whether a stream's own thread ("quorv-own-conn") still runs in this process.
bool an_own_thread_runs() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "quorv-own-conn") return true;
    }
    return false;
}

// Runs `read` on the stream from another thread, stops the stream (the stop may come before or
// after the read has begun to wait: either way it ends) and expects the read to end as cancelled.
template <class Read>
void expect_a_stop_ends(runtime::Runtime& rt, const StreamPtr& s, Read read) {
    auto outcome = std::async(std::launch::async, [&] { return rt.block_on(s->run(read)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s->stop();
    ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
    const auto got = outcome.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind.general, Errc::cancelled);
}

class OwnLoopStreamTest : public ::testing::Test {
  protected:
    Result<StreamPtr> connect(OwnLoopTarget target) {
        return rt.block_on(OwnLoopStream::connect(std::move(target)));
    }
    static OwnLoopTarget plain(std::uint16_t port) { return {"127.0.0.1", port, false, ""}; }
    runtime::Runtime rt{2};
};

TEST_F(OwnLoopStreamTest, ReadsAndWritesBlockOnItsOwnThreadAndWorkIsHandedThere) {
    Listener echo([](int fd) {
        std::array<char, 256> buffer{};
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) (void)::send(fd, buffer.data(), n, 0);
        ::close(fd);
    });
    auto stream = connect(plain(echo.port()));
    ASSERT_TRUE(stream.ok()) << stream.message();
    StreamPtr s = *stream;
    EXPECT_FALSE(s->on_own_thread());
    // Handed over from the runtime's thread: it runs on the stream's thread, the caller resumes on
    // its own.
    auto echoed = rt.block_on([s]() -> asio::awaitable<std::string> {
        auto work = [s]() -> std::string {
            if (!s->on_own_thread()) return "not on its own thread";
            if (!s->write_all("ping")) return "write failed";
            std::string got;
            std::array<char, 16> buffer{};
            while (got.size() < 4) {
                Result<std::size_t> n = s->read_some(buffer);
                if (!n || *n == 0) return "read failed";
                got.append(buffer.data(), *n);
            }
            return got;
        };
        std::string got = co_await s->run(work);
        if (s->on_own_thread()) co_return "resumed on the stream's thread";
        co_return got;
    }());
    EXPECT_EQ(echoed, "ping");
    // A task on the stream's own loop runs its work on the spot.
    auto on_loop = rt.block_on(asio::co_spawn(
        s->executor(),
        [s]() -> asio::awaitable<bool> {
            auto here = [s] { return s->on_own_thread(); };
            bool inline_here = co_await s->run(here);
            co_return inline_here;
        },
        asio::use_awaitable));
    EXPECT_TRUE(on_loop);
    // A task of several exchanges handed over whole: each of its requests is made on the spot on
    // the stream's thread, and the caller resumes on its own with the task's value.
    auto three = rt.block_on([s]() -> asio::awaitable<std::string> {
        auto task = [](StreamPtr s) -> asio::awaitable<std::string> {
            std::string all;
            for (const char* word : {"one ", "two ", "three"}) {
                auto exchange = [s, word]() -> std::string {
                    if (!s->on_own_thread()) return "not on its own thread";
                    const std::string sent(word);
                    if (!s->write_all(sent)) return "write failed";
                    std::string got;
                    std::array<char, 16> buffer{};
                    while (got.size() < sent.size()) {
                        Result<std::size_t> n = s->read_some(buffer);
                        if (!n || *n == 0) return "read failed";
                        got.append(buffer.data(), *n);
                    }
                    return got;
                };
                std::string got = co_await s->run(exchange);
                all += got;
            }
            co_return all;
        };
        std::string got = co_await s->run_task(task(s));
        if (s->on_own_thread()) co_return "resumed on the stream's thread";
        co_return got;
    }());
    EXPECT_EQ(three, "one two three");
    // What the task throws reaches the caller.
    auto thrower = []() -> asio::awaitable<int> {
        throw std::runtime_error("out of memory");
        co_return 0;
    };
    EXPECT_THROW(rt.block_on(s->run_task(thrower())), std::runtime_error);
}

TEST_F(OwnLoopStreamTest, AStopEndsABlockedReadAtOnce) {
    // The peer never writes: the read blocks until it is stopped, by a call or by the caller's
    // cancellation (a deadline).
    for (const bool by_deadline : {false, true}) {
        SCOPED_TRACE(by_deadline ? "deadline" : "stop()");
        Listener silent(drain_until_closed);
        auto stream = connect(plain(silent.port()));
        ASSERT_TRUE(stream.ok()) << stream.message();
        StreamPtr s = *stream;
        auto read = [s]() -> Result<std::size_t> {
            std::array<char, 16> buffer{};
            return s->read_some(buffer);
        };
        if (by_deadline) {
            auto outcome = std::async(std::launch::async, [&] {
                return rt.block_on(runtime::with_deadline(std::chrono::milliseconds(200), s->run(read)));
            });
            ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
            // Cut off by the limit: nothing, or the read's own end as cancelled.
            const auto got = outcome.get();
            if (got) {
                ASSERT_FALSE(got->ok());
                EXPECT_EQ(got->error().kind.general, Errc::cancelled);
            }
        } else {
            expect_a_stop_ends(rt, s, read);
        }
        EXPECT_TRUE(s->stopped());
        // Every later call fails the same way.
        auto later = rt.block_on(s->run([s] { return s->write_all("x"); }));
        ASSERT_FALSE(later.ok());
        EXPECT_EQ(later.error().kind.general, Errc::cancelled);
    }
}

TEST_F(OwnLoopStreamTest, ACancelledCallerEndsATaskWaitingOnASilentPeer) {
    Listener silent(drain_until_closed);
    auto stream = connect(plain(silent.port()));
    ASSERT_TRUE(stream.ok()) << stream.message();
    StreamPtr s = *stream;
    auto task = [](StreamPtr s) -> asio::awaitable<Result<std::size_t>> {
        auto read = [s]() -> Result<std::size_t> {
            std::array<char, 16> buffer{};
            return s->read_some(buffer);
        };
        Result<std::size_t> got = co_await s->run(read);
        co_return got;
    };
    auto outcome = std::async(std::launch::async, [&] {
        return rt.block_on(runtime::with_deadline(std::chrono::milliseconds(200), s->run_task(task(s))));
    });
    ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
    const auto got = outcome.get();
    if (got) {
        ASSERT_FALSE(got->ok());
        EXPECT_EQ(got->error().kind.general, Errc::cancelled);
    }
    EXPECT_TRUE(s->stopped());
}

TEST_F(OwnLoopStreamTest, APeerThatClosesEndsTheStreamAndWritesFailAsValues) {
    Listener closing([](int fd) {
        (void)::send(fd, "bye", 3, 0);
        ::close(fd);
    });
    auto stream = connect(plain(closing.port()));
    ASSERT_TRUE(stream.ok()) << stream.message();
    StreamPtr s = *stream;
    auto outcome = rt.block_on(s->run([s]() -> std::string {
        std::string got;
        std::array<char, 16> buffer{};
        for (;;) {
            Result<std::size_t> n = s->read_some(buffer);
            if (!n) return "failed: " + n.message();
            if (*n == 0) break;
            got.append(buffer.data(), *n);
        }
        // Writing to the closed peer fails (its reset), never raising SIGPIPE.
        for (int i = 0; i < 100; ++i) {
            Status written = s->write_all(std::string(4096, 'x'));
            if (!written)
                return got + " | " + (written.error().kind.general == Errc::network ? "network" : "other");
        }
        return got + " | every write passed";
    }));
    EXPECT_EQ(outcome, "bye | network");
}

TEST_F(OwnLoopStreamTest, ConnectFailuresAreSentences) {
    std::uint16_t closed_port = 0;
    {
        Listener gone([](int fd) { ::close(fd); });
        closed_port = gone.port();
        auto first = connect(plain(closed_port));  // takes the one connection it serves
    }
    auto refused = connect(plain(closed_port));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind.general, Errc::refused);
    EXPECT_EQ(
        refused.message().rfind("Could not connect to 127.0.0.1:" + std::to_string(closed_port) + ": ", 0),
        0U)
        << refused.message();
    // TLS against a peer that is not TLS: the handshake fails, nothing falls back to plain.
    Listener not_tls([](int fd) {
        std::array<char, 512> buffer{};
        (void)::recv(fd, buffer.data(), buffer.size(), 0);
        ::close(fd);
    });
    auto handshake = connect({"127.0.0.1", not_tls.port(), true, "127.0.0.1"});
    ASSERT_FALSE(handshake.ok());
    EXPECT_EQ(handshake.error().kind.general, Errc::crypto);
    EXPECT_EQ(handshake.message().rfind("The TLS handshake with 127.0.0.1 failed: ", 0), 0U)
        << handshake.message();
}

TEST_F(OwnLoopStreamTest, TheLastHandleMayGoOnTheStreamsOwnThread) {
    Listener silent(drain_until_closed);
    auto stream = connect(plain(silent.port()));
    ASSERT_TRUE(stream.ok()) << stream.message();
    std::weak_ptr<OwnLoopStream> watch = *stream;
    auto executor = (*stream)->executor();
    const bool was_there = rt.block_on(asio::co_spawn(
        executor,
        [s = std::move(*stream)]() mutable -> asio::awaitable<bool> {
            const bool there = s->on_own_thread();
            s.reset();  // the stream goes here: its thread leaves the loop after this task
            co_return there;
        },
        asio::use_awaitable));
    EXPECT_TRUE(was_there);
    EXPECT_TRUE(watch.expired());
    // The detached thread hands the task's value to this runtime and then leaves its loop; the
    // runtime ends with the test, so it is kept until the thread is gone (the hand-off may still be
    // waking this runtime's thread when the value is already taken).
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (an_own_thread_runs() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(an_own_thread_runs()) << "the stream's thread did not end";
}

TEST_F(OwnLoopStreamTest, TheCallersRuntimeMayEndAsSoonAsItHasTheValue) {
    // The stream's thread lets go of everything of the caller's before handing the value over, so
    // a runtime that ends right after its answer leaves nothing behind that would touch it.
    Listener silent(drain_until_closed);
    auto stream = connect(plain(silent.port()));
    ASSERT_TRUE(stream.ok()) << stream.message();
    StreamPtr s = *stream;
    auto one = []() -> asio::awaitable<int> { co_return 1; };
    int total = 0;
    for (int i = 0; i < 200; ++i) {
        runtime::Runtime caller{1};
        total += caller.block_on(s->run([] { return 1; }));
        runtime::Runtime task_caller{1};
        total += task_caller.block_on(s->run_task(one()));
    }
    EXPECT_EQ(total, 400);
}

class OwnLoopTlsTest : public OwnLoopStreamTest {
  protected:
    static void SetUpTestSuite() {
        home_ = std::make_unique<quorv::test::TempHome>();
        pki_ = std::make_unique<quorv::test::TestPki>(home_->root(),
                                                      std::string("DNS:") + kPeerName + ",IP:127.0.0.1");
        ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        pki_.reset();
        home_.reset();
    }
    static inline std::unique_ptr<quorv::test::TempHome> home_;
    static inline std::unique_ptr<quorv::test::TestPki> pki_;
};

TEST_F(OwnLoopTlsTest, TalksTlsWithTheNameCheckedWhileTheSocketGoesToTheAddress) {
    quorv::test::TlsPeer peer(*pki_, home_->root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    const auto port = static_cast<std::uint16_t>(peer.port());
    struct Case {
        std::string name;
        bool opens;
    };
    for (const Case& c : {Case{kPeerName, true}, Case{"127.0.0.1", true}, Case{"other.quorv.test", false}}) {
        SCOPED_TRACE(c.name);
        auto stream = connect({"127.0.0.1", port, true, c.name});
        ASSERT_EQ(stream.ok(), c.opens) << (stream.ok() ? "" : stream.message());
        if (!stream) {
            EXPECT_EQ(stream.error().kind.general, Errc::crypto);
            EXPECT_EQ(stream.message().rfind("The TLS handshake with " + c.name + " failed: ", 0), 0U)
                << stream.message();
            EXPECT_NE(stream.message().find("hostname mismatch"), std::string::npos) << stream.message();
            continue;
        }
        StreamPtr s = *stream;
        // s_server -www answers one request with a page, then closes the connection.
        auto page = rt.block_on(s->run([s]() -> std::string {
            if (!s->write_all("GET / HTTP/1.0\r\n\r\n")) return "write failed";
            std::string got;
            std::array<char, 4096> buffer{};
            for (;;) {
                Result<std::size_t> n = s->read_some(buffer);
                if (!n) return got + " | failed: " + n.message();
                if (*n == 0) return got;
                got.append(buffer.data(), *n);
            }
        }));
        EXPECT_EQ(page.rfind("HTTP/1.0 200 ok", 0), 0U) << page;
        EXPECT_EQ(page.find("failed"), std::string::npos) << page;
    }
}

TEST_F(OwnLoopTlsTest, AStopEndsABlockedTlsRead) {
    quorv::test::TlsPeer peer(*pki_, home_->root(), {});
    ASSERT_TRUE(peer.ok()) << peer.output();
    auto stream = connect({"127.0.0.1", static_cast<std::uint16_t>(peer.port()), true, kPeerName});
    ASSERT_TRUE(stream.ok()) << stream.message();
    StreamPtr s = *stream;
    expect_a_stop_ends(rt, s, [s]() -> Result<std::size_t> {
        std::array<char, 64> buffer{};
        return s->read_some(buffer);  // nothing was asked: s_server stays silent
    });
}

}  // namespace
}  // namespace quorv::net
