// The reconnect gate: when it declines without a word, and how the announcement's answer, its
// absence, a dropped reply and the stop signal decide an attempt. The waits are the test's own, so
// no case waits for the real 30 seconds.
#include "rdp/reconnect_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rdp/stop_signal.hpp"

namespace quorv::rdp {
namespace {

using namespace std::chrono_literals;

// A bound far beyond any case that must end early: reaching it fails the case.
constexpr ReconnectWaits kLong{60s, 60s};

struct Announced {
    std::vector<output::Reconnecting> events;
    // What the application does with each announcement: answer, keep it unanswered, or drop it.
    enum class Do { AnswerFalse, AnswerTrue, Keep, Drop, Refuse } action = Do::AnswerFalse;
    ReconnectAnnounce sink() {
        return [this](DriverOutputEvent e) {
            auto& r = std::get<output::Reconnecting>(e);
            if (action == Do::Refuse) return false;
            if (action == Do::AnswerFalse) r.reply->send(false);
            if (action == Do::AnswerTrue) r.reply->send(true);
            if (action != Do::Drop) {
                events.push_back(r);
            } else {
                events.push_back(output::Reconnecting{r.attempt, r.max_attempts, nullptr});
            }
            return true;
        };
    }
};

TEST(ReconnectGate, DeclinesSilentlyWithoutAMaximumACookieOrAttemptsLeft) {
    struct Case {
        std::optional<std::uint32_t> max;
        bool cookie;
        std::uint32_t attempts;
    };
    for (const Case& k : {Case{std::nullopt, true, 0}, Case{0, true, 0}, Case{3, false, 0}, Case{3, true, 3},
                          Case{3, true, 4}}) {
        Announced announced;
        StopSignal stop;
        std::uint32_t attempts = k.attempts;
        EXPECT_FALSE(decide_reconnect(k.max, k.cookie, attempts, announced.sink(), stop, kLong));
        EXPECT_TRUE(announced.events.empty());
        EXPECT_EQ(attempts, k.attempts);
    }
}

// With a maximum of 3 and the answer false each time: three attempts are announced, numbered 1 to
// 3 of 3, each says yes; the fourth is declined without an announcement.
TEST(ReconnectGate, AnnouncesEachAttemptAndGoesOnWhenTheAnswerIsFalse) {
    Announced announced;
    StopSignal stop;
    std::uint32_t attempts = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(decide_reconnect(3, true, attempts, announced.sink(), stop, ReconnectWaits{60s, 1ms}));
    EXPECT_FALSE(decide_reconnect(3, true, attempts, announced.sink(), stop, ReconnectWaits{60s, 1ms}));
    ASSERT_EQ(announced.events.size(), 3U);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(announced.events[i].attempt, i + 1);
        EXPECT_EQ(announced.events[i].max_attempts, 3U);
    }
    EXPECT_EQ(attempts, 3U);
}

// Every other outcome says no, and the attempt stays counted.
TEST(ReconnectGate, AnAnswerTrueADroppedReplyNoAnswerOrAnUndeliveredAnnouncementSayNo) {
    using Do = Announced::Do;
    struct Case {
        Do action;
        ReconnectWaits waits;
        std::size_t announced;
    };
    for (const Case& k : {Case{Do::AnswerTrue, kLong, 1}, Case{Do::Drop, kLong, 1},
                          Case{Do::Keep, ReconnectWaits{50ms, 60s}, 1}, Case{Do::Refuse, kLong, 0}}) {
        Announced announced;
        announced.action = k.action;
        StopSignal stop;
        std::uint32_t attempts = 1;
        EXPECT_FALSE(decide_reconnect(3, true, attempts, announced.sink(), stop, k.waits));
        EXPECT_EQ(announced.events.size(), k.announced);
        EXPECT_EQ(attempts, 2U);
    }
}

// A stop while the answer is awaited, or during the pause after it, says no at once.
TEST(ReconnectGate, AStopDuringTheWaitOrThePauseSaysNo) {
    for (const bool answered : {false, true}) {
        Announced announced;
        announced.action = answered ? Announced::Do::AnswerFalse : Announced::Do::Keep;
        StopSignal stop;
        std::uint32_t attempts = 0;
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop.raise();
        });
        EXPECT_FALSE(decide_reconnect(3, true, attempts, announced.sink(), stop, kLong));
        stopper.join();
        EXPECT_EQ(announced.events.size(), 1U);
    }
}

// The answer may come from another thread while the gate waits.
TEST(ReconnectGate, AnAnswerFromAnotherThreadIsTaken) {
    StopSignal stop;
    std::uint32_t attempts = 0;
    std::thread answering;
    const bool yes = decide_reconnect(
        2, true, attempts,
        [&](DriverOutputEvent e) {
            answering = std::thread([reply = std::get<output::Reconnecting>(e).reply] {
                std::this_thread::sleep_for(50ms);
                reply->send(false);
            });
            return true;
        },
        stop, ReconnectWaits{60s, 1ms});
    answering.join();
    EXPECT_TRUE(yes);
}

}  // namespace
}  // namespace quorv::rdp
