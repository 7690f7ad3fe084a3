// The security probe against stand-ins on 127.0.0.1: a confirm that selects standard RDP security,
// one without negotiation data, one that selects TLS, a negotiation failure, and hostile answers (a
// huge length, garbage, silence, a closed connection), which end within the probe's limit with
// nothing to say. Also the microphone channel's sink when the session's input queue is full.
#include "rdp/security_probe.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rdp/audio_input_addin.hpp"
#include "rdp/input_queue.hpp"

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;

// Accepts one connection, reads the request, writes `answer` (or nothing when `silent`), then
// keeps the connection open until the test ends.
class StandIn {
  public:
    StandIn(std::vector<std::uint8_t> answer, bool silent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd_, 1) != 0)
            ADD_FAILURE() << "the stand-in cannot listen on 127.0.0.1";
        socklen_t size = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, answer = std::move(answer), silent] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::uint8_t request[64];
            (void)::recv(c, request, sizeof(request), 0);
            if (!silent) (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            while (!done_) std::this_thread::sleep_for(10ms);
            ::close(c);
        });
    }
    ~StandIn() {
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A Connection Confirm with `negotiation` (8 bytes, or none).
std::vector<std::uint8_t> confirm(const std::vector<std::uint8_t>& negotiation) {
    const auto length = static_cast<std::uint8_t>(11 + negotiation.size());
    std::vector<std::uint8_t> out = {3, 0, 0, length, static_cast<std::uint8_t>(length - 5), 0xD0, 0,
                                     0, 0, 0, 0};
    out.insert(out.end(), negotiation.begin(), negotiation.end());
    return out;
}

TEST(SecurityProbe, NamesAServerThatOffersOnlyStandardRdpSecurity) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;
        bool silent;
        std::optional<OfferedSecurity> expected;
    };
    const std::vector<Case> cases = {
        {"selects standard RDP security", confirm({0x02, 0, 8, 0, 0, 0, 0, 0}), false,
         OfferedSecurity::StandardRdpOnly},
        {"no negotiation data", confirm({}), false, OfferedSecurity::StandardRdpOnly},
        {"selects TLS", confirm({0x02, 0, 8, 0, 1, 0, 0, 0}), false, OfferedSecurity::Other},
        {"negotiation failure", confirm({0x03, 0, 8, 0, 2, 0, 0, 0}), false, OfferedSecurity::Other},
        {"a huge length", {3, 0, 0xFF, 0xFF, 0, 0, 0, 0}, false, std::nullopt},
        {"not TPKT", {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0'}, false, std::nullopt},
        {"cut short", {3, 0, 0, 19, 14, 0xD0}, false, std::nullopt},
        {"silence", {}, true, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StandIn server(k.answer, k.silent);
        StopSignal stop;
        EXPECT_EQ(probe_offered_security(RdpDestination{"127.0.0.1", server.port()}, 1s, stop), k.expected);
    }
}

TEST(SecurityProbe, ARaisedStopOrNoServerEndsIt) {
    StandIn silent({}, true);
    StopSignal stop;
    stop.raise();
    EXPECT_EQ(probe_offered_security(RdpDestination{"127.0.0.1", silent.port()}, 60s, stop), std::nullopt);
    StopSignal running;
    // A port nobody listens on (the stand-in's listener is closed once it is gone).
    std::uint16_t closed = 0;
    {
        StandIn gone({}, true);
        closed = gone.port();
    }
    EXPECT_EQ(probe_offered_security(RdpDestination{"127.0.0.1", closed}, 60s, running), std::nullopt);
}

// The microphone client's messages go to the session's input queue without waiting; a full queue
// refuses them (the client is told, the message is dropped), and nothing waits.
TEST(AudioInputLink, MessagesQueueWithoutWaitingAndAFullQueueRefuses) {
    auto queue = std::make_shared<InputQueue>(2);
    AudioInputLink link(queue);
    const std::vector<std::uint8_t> message = {1, 2, 3};
    EXPECT_TRUE(link.queue(5, message));
    EXPECT_TRUE(link.queue(5, message));
    EXPECT_FALSE(link.queue(5, message));
    auto first = queue->take();
    ASSERT_TRUE(first.has_value());
    const auto* sends = std::get_if<input::SendDvcMessages>(&*first);
    ASSERT_NE(sends, nullptr);
    EXPECT_EQ(sends->channel_id, 5U);
    EXPECT_EQ(sends->messages, (std::vector<std::vector<std::uint8_t>>{message}));
    queue->close();
    EXPECT_FALSE(link.queue(5, message));
    // Without an open channel the session's write says why.
    EXPECT_EQ(link.write(5, message), std::optional<std::string>{"no open dynamic channel has the id 5"});
}

}  // namespace
}  // namespace quorv::rdp
