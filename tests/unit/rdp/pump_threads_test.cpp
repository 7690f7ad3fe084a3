// Event pumps on the runtime's shared workers, as the application runs them: session threads
// sending desktop images and pointer moves at uneven instants, pages that are often busy and
// acknowledge from a thread of their own, so that a pump's wait often ends by an event, its timer
// and an acknowledgement at nearly the same time on different workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "ipc/rdp/pump.hpp"
#include "runtime/runtime.hpp"

namespace quorv::ipc::rdp_cmd {
namespace {

namespace out = rdp::output;
using namespace std::chrono_literals;

// The page: holds what it was sent until it has "shown" it, so it is busy while two wait.
class BusyPage final : public frames::FrameOutlet {
  public:
    frames::FrameSend send_frame(std::vector<std::uint8_t> /*message*/) override {
        std::lock_guard lock(mutex_);
        if (unwritten_ >= kMaxQueuedFrames) return frames::FrameSend::busy;
        ++unwritten_;
        ++sent_;
        return frames::FrameSend::sent;
    }
    bool frame_busy() const override {
        std::lock_guard lock(mutex_);
        return unwritten_ >= kMaxQueuedFrames;
    }
    // Shows one message; true when there was one.
    bool show_one() {
        std::lock_guard lock(mutex_);
        if (unwritten_ == 0) return false;
        --unwritten_;
        return true;
    }
    std::size_t sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    mutable std::mutex mutex_;
    std::size_t unwritten_ = 0;
    std::size_t sent_ = 0;
};

// One session's pump, its page and its session thread.
struct PumpedSession {
    std::shared_ptr<BusyPage> page = std::make_shared<BusyPage>();
    std::shared_ptr<PacedFrames> frames = std::make_shared<PacedFrames>(page);
    std::atomic<bool> closed{false};
    std::future<void> pump;
    std::thread session;
};

TEST(RdpPumpThreads, WaitsEndingTogetherOnSeveralWorkersEndCleanly) {
    runtime::Runtime rt(4, 1);
    constexpr int kSessions = 16;
    const auto run_for = 5s;
    std::vector<std::unique_ptr<PumpedSession>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        auto s = std::make_unique<PumpedSession>();
        auto channel = rdp::new_output_channel(16);
        auto* closed = &s->closed;
        s->pump = boost::asio::co_spawn(
            rt.executor(),
            pump_rdp_output("s" + std::to_string(i), std::move(channel.receiver), s->frames,
                            [closed](const records::ConnectionState& state) {
                                if (std::holds_alternative<records::connection_state::Closed>(state))
                                    *closed = true;
                            }),
            boost::asio::use_future);
        // Events at uneven instants, so that some arrive just as a wait's timer expires.
        s->session = std::thread([i, run_for, sender = std::move(channel.sender)]() mutable {
            const auto end = std::chrono::steady_clock::now() + run_for;
            std::uint32_t n = static_cast<std::uint32_t>(i);
            while (std::chrono::steady_clock::now() < end) {
                n = n * 1103515245u + 12345u;
                (void)sender.send_waiting(out::FullImage{16, 8, std::vector<std::uint32_t>(16 * 8, n)});
                (void)sender.send_waiting(out::PointerPosition{static_cast<std::uint16_t>(n % 16), 3});
                std::this_thread::sleep_for(std::chrono::microseconds(20 + (n >> 8) % 400));
            }
            (void)sender.send_final(out::Terminated{rdp::DisconnectReason{}});
        });
        sessions.push_back(std::move(s));
    }
    std::atomic<bool> done{false};
    // The pages show a message now and then and acknowledge it, from a thread of their own: a
    // pump often waits for its page, by a timer, while events and acknowledgements come in.
    std::thread pages([&] {
        std::uint32_t n = 7;
        while (!done) {
            for (auto& s : sessions) {
                if (s->page->show_one()) s->frames->acknowledge();
            }
            n = n * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (n >> 8) % 8000));
        }
    });
    for (auto& s : sessions) s->session.join();
    // Every pump ends after its session's last event.
    bool all_ended = true;
    for (auto& s : sessions) all_ended &= s->pump.wait_for(60s) == std::future_status::ready;
    done = true;
    pages.join();
    ASSERT_TRUE(all_ended);
    for (auto& s : sessions) {
        s->pump.get();
        EXPECT_TRUE(s->closed.load());
        EXPECT_GT(s->page->sent(), 0U);
    }
}

}  // namespace
}  // namespace quorv::ipc::rdp_cmd
