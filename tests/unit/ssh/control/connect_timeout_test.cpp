/*
 * Races a step against a budget counted in ticks and checks who wins, what error comes out and
 * whether the step has let go of its resources by then. Most tests drive the race by hand on a
 * single thread: a manual ticker moves the time, then a poll runs whatever became ready, so tick
 * counts are exact. An open question is modelled by a flag that the race reads through a callback.
 * The last two tests leave this harness for the real clock and for the process-wide prompt tables.
 */
#include "ssh/control/connect_timeout.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <limits>
#include <memory>

#include "prompts/prompts.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"

namespace quorv::ssh::control {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Set while the step holds its resources (a half-open connection, say); cleared when released.
struct Resource {
    // The flag is shared, so the destructor can still write to it when a coroutine frame is
    // destroyed after the test's own reference has gone.
    explicit Resource(std::shared_ptr<std::atomic<bool>> flag) : held(std::move(flag)) { *held = true; }
    ~Resource() { *held = false; }
    std::shared_ptr<std::atomic<bool>> held;
};

// A step that waits for the network for ever (a silent acceptor).
asio::awaitable<Result<int>> silent_step(std::shared_ptr<std::atomic<bool>> held) {
    // As a local of the coroutine it is released when cancellation makes the wait below throw, or
    // when the suspended frame is destroyed.
    Resource resource(std::move(held));
    asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(24 * 365));
    co_await never.async_wait(asio::use_awaitable);
    co_return 0;
}

// A step that finishes with `result` when told to.
asio::awaitable<Result<int>> step_until(std::shared_ptr<runtime::Notify> go, Result<int> result) {
    co_await go->notified();
    co_return result;
}

// A result as text, for comparing outcomes.
std::string describe(const Result<int>& r) {
    // The prefixes keep a value and an error apart even if their texts were alike.
    return r.ok() ? "ok " + std::to_string(*r) : "error " + r.message();
}

// One race with its own loop and clock. The coroutine keeps pointers into this object, so it must
// stay in place until the race is over.
struct Race {
    asio::io_context io;
    runtime::ManualClock clock;
    ManualTicker ticker{clock, kConnectTick};
    std::atomic<bool> question_open{false};
    std::optional<Result<int>> result;
    bool held_when_done = false;
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    int ticks = 0;

    void start(nanoseconds budget, asio::awaitable<Result<int>> step) {
        asio::co_spawn(io, run(budget, std::move(step)), [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
        // This first poll takes the step to its first suspension. That is why a silent step
        // already holds its resource when start() returns, and why a finished one needs no tick.
        poll();
    }
    asio::awaitable<void> run(nanoseconds budget, asio::awaitable<Result<int>> step) {
        Result<int> r = co_await connect_with_timeout(budget, std::move(step), ticker,
                                                      [this] { return question_open.load(); });
        // Read straight after the await, before other handlers can run, so it shows whether the
        // step had let go by the time the result was handed over.
        held_when_done = *held;
        result.emplace(std::move(r));
    }
    void poll() {
        // An io_context that has run out of work stays stopped, and poll() would then return
        // without running anything; restart() clears that state.
        io.restart();
        io.poll();
    }
    // Advances tick by tick until the race ends or `limit` ticks have passed.
    void run_ticks(int limit) {
        // The loop ends with the tick that settles the race, so `ticks` tells how many it took.
        for (int i = 0; i < limit && !result; ++i) {
            ticker.advance(kConnectTick);
            ++ticks;
            poll();
        }
    }
};

TEST(ConnectWithTimeout, AStepThatNeverFinishesTimesOutExactlyAtTheBudget) {
    // A tick is 250 ms and a part of one counts as a whole: 15300 / 250 = 61.2 gives 62. A budget
    // of 0 still needs one tick, so it does not time out inside start().
    const std::pair<nanoseconds, int> cases[] = {
        {seconds(15), 60},    {milliseconds(15300), 62}, {milliseconds(250), 1},
        {milliseconds(1), 1}, {nanoseconds(0), 1},
    };
    for (const auto& [budget, ticks] : cases) {
        Race race;
        race.start(budget, silent_step(race.held));
        EXPECT_TRUE(*race.held);
        race.run_ticks(ticks - 1);
        EXPECT_FALSE(race.result.has_value()) << budget.count();
        race.run_ticks(1);
        ASSERT_TRUE(race.result.has_value()) << budget.count();
        ASSERT_FALSE(race.result->ok());
        EXPECT_EQ(race.result->message(), "Connection failed: Connection timed out");
        EXPECT_TRUE(SshError::is(race.result->error(), SshError::Kind::connection_failed));
        // The step was cancelled and let go of what it held before the error was given.
        EXPECT_FALSE(race.held_when_done);
        EXPECT_FALSE(*race.held);
    }
}

// The counted ticks are 30 + 29 = 59, one short of the 60 in 15 s, and the last one completes
// them. The 2000 in between would be 500 s, far over the budget if they counted.
TEST(ConnectWithTimeout, TicksWhileAQuestionIsOpenDoNotCount) {
    Race race;
    race.start(seconds(15), silent_step(race.held));
    race.run_ticks(30);
    race.question_open = true;  // the user is being asked: the clock stands still
    race.run_ticks(2000);
    EXPECT_FALSE(race.result.has_value());
    race.question_open = false;
    race.run_ticks(29);
    EXPECT_FALSE(race.result.has_value());
    race.run_ticks(1);
    ASSERT_TRUE(race.result.has_value());
    EXPECT_EQ(race.ticks, 30 + 2000 + 30);
    EXPECT_FALSE(*race.held);
}

TEST(ConnectWithTimeout, ATickCountsOnlyByWhetherAQuestionIsOpenAtItsEnd) {
    Race race;
    race.start(seconds(1), silent_step(race.held));  // four ticks
    race.ticker.advance(milliseconds(100));
    race.question_open = true;  // opened and answered within one tick
    race.poll();
    race.question_open = false;
    race.run_ticks(1);  // ends 250 ms after the start: counts
    race.ticker.advance(milliseconds(100));
    race.question_open = true;  // still open at the end of the next tick: does not count
    race.run_ticks(1);
    race.question_open = false;
    // The clock stands at 700 ms with one tick counted, the one at 250 ms; the one at 500 ms fell
    // under the open question. These two steps reach 1200 ms and count the ticks at 750 and 1000,
    // which makes three. The next step passes 1250 ms and brings the fourth.
    race.run_ticks(2);
    EXPECT_FALSE(race.result.has_value());
    race.run_ticks(1);
    EXPECT_TRUE(race.result.has_value());
}

TEST(ConnectWithTimeout, AStepThatFinishesFirstGivesItsOwnResult) {
    const Result<int> outcomes[] = {
        Result<int>(42), Result<int>(SshError::auth_rejected().to_error()),
        Result<int>(SshError::connection_failed("Connection refused").to_error())};
    for (const auto& outcome : outcomes) {
        Race race;
        auto go = std::make_shared<runtime::Notify>();
        race.start(seconds(15), step_until(go, outcome));
        // 59 of 60 ticks have gone, so the step finishes at the last moment at which it can still
        // win; the clock does not move between the notification and the poll.
        race.run_ticks(59);
        go->notify_one();
        race.poll();
        ASSERT_TRUE(race.result.has_value());
        EXPECT_EQ(describe(*race.result), describe(outcome));
        // Later ticks change nothing.
        race.run_ticks(10);
        EXPECT_EQ(describe(*race.result), describe(outcome));
    }
}

TEST(ConnectWithTimeout, AStepThatIsAlreadyDoneNeedsNoTick) {
    Race race;
    race.start(seconds(15), []() -> asio::awaitable<Result<int>> { co_return 7; }());
    ASSERT_TRUE(race.result.has_value());
    EXPECT_EQ(describe(*race.result), "ok 7");
}

TEST(ConnectWithTimeout, CancellingTheCallerCancelsTheStepAndWaitsForIt) {
    Race race;
    asio::cancellation_signal cancel;
    bool finished = false;
    bool held_at_end = true;
    // A named lambda, because its coroutine uses the captures through the closure object, which
    // has to live until the coroutine ends.
    auto caller = [&]() -> asio::awaitable<void> {
        (void)co_await connect_with_timeout(seconds(15), silent_step(race.held), race.ticker,
                                            [] { return false; });
    };
    asio::co_spawn(race.io, caller(),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                       // Cancellation has to surface as an exception, not as an ordinary timeout
                       // result. The flag is read here so that it shows the state at the moment
                       // the caller ends.
                       finished = error != nullptr;
                       held_at_end = *race.held;
                   }));
    race.poll();
    race.run_ticks(10);
    EXPECT_TRUE(*race.held);
    cancel.emit(asio::cancellation_type::terminal);
    race.poll();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(held_at_end);
}

// 500 ms is two ticks. The lower bound is strict because the budget must not be cut short; the
// upper one is wide so that a busy machine does not fail the test.
TEST(ConnectWithTimeout, OnTheMachinesClockASilentStepTimesOutAfterItsTicksAcrossWorkers) {
    runtime::Runtime rt(4, 2);
    auto held = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    Result<int> result = rt.block_on(connect_with_timeout(milliseconds(500), silent_step(held)));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Connection failed: Connection timed out");
    EXPECT_FALSE(*held);
    EXPECT_GE(took, milliseconds(500));
    EXPECT_LT(took, seconds(5));
}

// The tables belong to the process, so the test needs them empty at the start and withdraws what
// it opened. The two questions overlap, which shows that either table alone is enough to stop the
// clock.
TEST(ConnectWithTimeout, TheProcessTablesOfOpenQuestionsStopTheClock) {
    auto& prompts = prompts::process_prompts();
    EXPECT_FALSE(process_questions_open());
    prompts.host_keys.open("hk-1", [](std::optional<bool>) {});
    EXPECT_TRUE(process_questions_open());
    prompts.auth.open("auth-1", [](std::optional<prompts::AuthAnswers>) {});
    prompts.host_keys.withdraw("hk-1");
    EXPECT_TRUE(process_questions_open());
    prompts.auth.withdraw("auth-1");
    EXPECT_FALSE(process_questions_open());
}

}  // namespace
}  // namespace quorv::ssh::control
