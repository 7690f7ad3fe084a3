// An engine's streams over a real SSH connection, logged in as an unprivileged user: a stream to
// a Unix socket on the host (a direct stream-local channel) and one through a command's input and
// output are opened, and carry bytes, while the connection's lock is held by another (as it is
// while a session open waits for a slow server): their opens do not wait behind it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "client_fixture.hpp"
#include "container/engine_transport.hpp"
#include "peers/process.hpp"

namespace quorv::containers_test {
namespace {

using namespace std::chrono_literals;

// A Unix socket that echoes what its one client sends, until that client closes.
class UnixEcho {
  public:
    explicit UnixEcho(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              ::listen(fd_, 4) == 0 && ::chmod(path.c_str(), 0777) == 0;
        if (ok_) serving_ = std::thread([this] { serve(); });
    }
    ~UnixEcho() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (serving_.joinable()) serving_.join();
    }
    bool ok() const { return ok_; }

  private:
    void serve() {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = ::read(client, buffer.data(), buffer.size());
            if (n <= 0 || ::write(client, buffer.data(), static_cast<std::size_t>(n)) != n) break;
        }
        ::close(client);
    }
    int fd_;
    bool ok_ = false;
    std::thread serving_;
};

class EngineTransportSsh : public ssh::client::test::LoggedInPeerTest {
  protected:
    // Opens a stream from `source`, sends `text` and reads as much back, while the lock is held.
    std::string echoed_while_locked(container::ChannelSource source, const std::string& text) {
        auto transport = container::EngineTransport::make(handle_, std::move(source), {});
        auto held = handle_->lock.try_lock();
        EXPECT_TRUE(held.has_value());
        auto round = std::async(std::launch::async, [&]() -> std::string {
            return rt_.block_on([&]() -> boost::asio::awaitable<std::string> {
                auto stream = co_await transport->open_stream();
                if (!stream) co_return "open failed: " + stream.message();
                if (auto st = co_await (*stream)->write_all(text); !st)
                    co_return "write failed: " + st.message();
                std::string back;
                std::array<char, 4096> buffer{};
                while (back.size() < text.size()) {
                    auto n = co_await (*stream)->read_some(buffer);
                    if (!n || *n == 0) break;
                    back.append(buffer.data(), *n);
                }
                (*stream)->close();
                co_return back;
            }());
        });
        // Let go of the lock before a waiting open's thread is joined, also when a check fails.
        struct Release {
            std::optional<runtime::AsyncMutex::Guard>& held;
            ~Release() {
                if (held) held->unlock();
            }
        } release{held};
        if (round.wait_for(20s) != std::future_status::ready)
            return "the open waited for the connection's lock";
        return round.get();
    }
};

TEST_F(EngineTransportSsh, ASocketStreamOpensWhileTheConnectionsLockIsHeld) {
    testpeers::TempDir dir("quorv-engine-sock");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = (dir.path() / "engine.sock").string();
    UnixEcho echo(path);
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(echoed_while_locked({container::ChannelSource::Kind::socket, path}, "GET /_ping"),
              "GET /_ping");
}

TEST_F(EngineTransportSsh, ACommandStreamOpensWhileTheConnectionsLockIsHeld) {
    EXPECT_EQ(echoed_while_locked({container::ChannelSource::Kind::exec, "cat"}, "dial-stdio"), "dial-stdio");
}

}  // namespace
}  // namespace quorv::containers_test
