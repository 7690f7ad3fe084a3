// A caller on one context that runs work on a session's strand on another context (the commands'
// runtime and the connection's runtime): once the caller has its answer, the strand's side no longer
// holds anything of the caller's context, so the caller's side may be torn down at once.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "runtime/runtime.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Handoff {
    std::thread::id caller_thread = std::this_thread::get_id();
    std::atomic<bool> caller_resumed{false};
    std::atomic<bool> caller_context_idle{false};
    // A copy left behind on the strand's side was dropped after the caller resumed while the
    // caller's context still counted work from the strand's side.
    std::atomic<bool> held_after_answer{false};
};

bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A result whose left-behind (moved-from) copies, when dropped on the strand's side (the other
// context's thread) after the caller resumed, check that the caller's context has run out of work meanwhile.
class Answer {
  public:
    explicit Answer(std::shared_ptr<Handoff> handoff) : handoff_(std::move(handoff)) {}
    // The moved-from copy keeps the handoff on purpose: its destructor is what checks.
    // NOLINTBEGIN(performance-move-constructor-init)
    Answer(Answer&& other) noexcept : handoff_(other.handoff_) { other.moved_from_ = true; }
    // NOLINTEND(performance-move-constructor-init)
    Answer& operator=(Answer&&) = delete;
    ~Answer() {
        if (!moved_from_ || !handoff_) return;
        // The caller's own side drops its copies as it likes.
        if (std::this_thread::get_id() == handoff_->caller_thread) return;
        // Copies dropped before the answer is on its way never see the caller resume.
        if (!wait_for(handoff_->caller_resumed, 200ms)) return;
        if (!wait_for(handoff_->caller_context_idle, 2000ms)) handoff_->held_after_answer = true;
    }

  private:
    std::shared_ptr<Handoff> handoff_;
    bool moved_from_ = false;
};

TEST(StrandHandoffTest, TheCallersContextIsFreeOnceTheCallerHasItsAnswer) {
    runtime::Runtime connection_runtime{1, 1};
    auto core = std::make_shared<SessionCore>(connection_runtime.executor(), ConnectionLogSink{}, 0);
    for (int round = 0; round < 2; ++round) {
        auto handoff = std::make_shared<Handoff>();
        asio::io_context caller_context;
        auto task = [](std::shared_ptr<Handoff> h) -> asio::awaitable<Answer> { co_return Answer(h); };
        auto caller = [](std::shared_ptr<SessionCore> c, std::shared_ptr<Handoff> h,
                         asio::awaitable<Answer> work) -> asio::awaitable<void> {
            Answer answer = co_await on_strand(c, std::move(work));
            h->caller_resumed = true;
        };
        asio::co_spawn(caller_context, caller(core, handoff, task(handoff)), asio::detached);
        // Returns once nothing is counted on the caller's context any more.
        caller_context.run();
        handoff->caller_context_idle = true;
        EXPECT_TRUE(handoff->caller_resumed);
        // Let the strand's side finish dropping what it held before looking.
        auto done = std::make_shared<std::atomic<bool>>(false);
        asio::post(core->strand(), [done] { *done = true; });
        ASSERT_TRUE(wait_for(*done, 5000ms));
        EXPECT_FALSE(handoff->held_after_answer) << "round " << round;
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
