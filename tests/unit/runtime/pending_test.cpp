// Started calls: start_blocking runs the call at once, before the caller awaits it; awaiting a
// finished call does not suspend; a call still running resumes the caller on its executor; errors
// and dropped calls reach the awaiting coroutine; a deferred call starts only when awaited; a
// coroutine started on an executor runs there, after its starter, even from that executor's thread.
#include "runtime/pending.hpp"
#include "support.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorv::runtime {
namespace {

using namespace testing;

TEST(PendingTest, TheCallRunsWhileTheCallerWorksAndAFinishedCallIsTakenInPlace) {
    Runtime rt(2, 2);
    auto seen = rt.block_on([]() -> asio::awaitable<std::pair<bool, int>> {
        std::atomic<bool> ran{false};
        auto pending = start_blocking([&ran] {
            ran = true;
            return 42;
        });
        // The caller has not awaited yet: the call must still get done.
        const bool ran_before_await = eventually([&] { return ran.load() && pending.finished(); });
        const auto thread = std::this_thread::get_id();
        int value = co_await std::move(pending).wait();
        co_return std::pair{ran_before_await && thread == std::this_thread::get_id(), value};
    }());
    EXPECT_TRUE(seen.first);
    EXPECT_EQ(seen.second, 42);
}

TEST(PendingTest, ASlowCallResumesTheCallerOnItsOwnExecutor) {
    Runtime rt(2, 2);
    std::latch release(1);
    auto strand = asio::make_strand(rt.executor());
    auto result = asio::co_spawn(
        strand,
        [](std::latch& r) -> asio::awaitable<std::pair<std::string, bool>> {
            auto pending = start_blocking([&r] {
                r.wait();  // longer than the caller's wait in place
                return std::string(on_blocking_thread() ? "blocking" : "elsewhere");
            });
            std::string where = co_await std::move(pending).wait();
            auto ex = co_await asio::this_coro::executor;
            co_return std::pair{where,
                                ex.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread()};
        }(release),
        asio::use_future);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release.count_down();
    auto [where, on_strand] = result.get();
    EXPECT_EQ(where, "blocking");
    EXPECT_TRUE(on_strand);
}

TEST(PendingTest, ErrorsReachTheAwaitingCoroutine) {
    Runtime rt(2, 1);
    auto message = rt.block_on([]() -> asio::awaitable<std::string> {
        auto pending = start_blocking([]() -> int { throw std::runtime_error("disk gone"); });
        try {
            co_await std::move(pending).wait();
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "no exception";
    }());
    EXPECT_EQ(message, "disk gone");
    EXPECT_THROW(start_blocking([] { return 1; }), std::logic_error);  // not on a worker
}

// What a call owns (a download's temporary file, whose last owner may be its write) is released
// before the call counts as finished: a waiter that resumes never finds it still held by the pool
// thread that ran the call.
TEST(PendingTest, ACallsCapturesAreReleasedBeforeItFinishes) {
    struct Seen {
        std::atomic<const Pending<int>*> pending{nullptr};
        std::atomic<bool> released{false};
        std::atomic<bool> finished_before_release{false};
    };
    struct Owned {
        std::shared_ptr<Seen> seen;
        ~Owned() {
            if (!seen) return;
            const Pending<int>* pending = seen->pending.load();
            seen->finished_before_release = pending != nullptr && pending->finished();
            seen->released = true;
        }
    };
    Runtime rt(2, 2);
    auto seen = std::make_shared<Seen>();
    const bool released = rt.block_on([](std::shared_ptr<Seen> s) -> asio::awaitable<bool> {
        auto owned = std::make_shared<Owned>();
        owned->seen = s;
        auto pending = start_blocking([owned = std::move(owned)] {
            // Runs on once the caller has said where its Pending is.
            while (owned->seen->pending.load() == nullptr) std::this_thread::yield();
            return 1;
        });
        s->pending = &pending;
        // The Pending stays in place until the call's captures are gone, wherever they went.
        const bool gone = eventually([&] { return s->released.load(); });
        co_await std::move(pending).wait();
        co_return gone;
    }(seen));
    ASSERT_TRUE(released);
    EXPECT_FALSE(seen->finished_before_release) << "the call finished while it still held what it owned";
}

TEST(PendingTest, ACallDroppedByAStoppedRuntimeEndsTheWaitWithAnError) {
    Runtime stopped(1, 1);
    stopped.stop();
    auto owned = std::make_shared<int>(7);
    auto pending = start_blocking_on<int>(stopped, [owned] { return *owned; });
    EXPECT_EQ(owned.use_count(), 1);  // the call was dropped at once, with what it owned
    Runtime rt(1, 1);
    EXPECT_THROW(rt.block_on(std::move(pending).wait()), std::logic_error);
}

TEST(PendingTest, ACoroutineStartedOnItsOwnExecutorRunsAfterItsStarterAndGivesItsValue) {
    Runtime rt(2, 2);
    auto seen = rt.block_on([]() -> asio::awaitable<std::pair<bool, int>> {
        // Started from the executor it runs on, under a lock the call takes: run inside start_on it
        // would take the lock its starter holds.
        std::mutex lock;
        const auto executor = co_await asio::this_coro::executor;
        std::optional<Pending<int>> pending;
        bool ran_inside = false;
        {
            const std::lock_guard held(lock);
            pending.emplace(start_on(executor, [](std::mutex& m) -> asio::awaitable<int> {
                const std::lock_guard inner(m);
                co_return 7;
            }(lock)));
            ran_inside = pending->finished();
        }
        const int value = co_await std::move(*pending).wait();
        co_return std::pair{ran_inside, value};
    }());
    EXPECT_FALSE(seen.first);
    EXPECT_EQ(seen.second, 7);
}

TEST(PendingTest, ADeferredCallStartsOnlyWhenAwaited) {
    Runtime rt(2, 1);
    auto order = rt.block_on([]() -> asio::awaitable<std::string> {
        std::string log;
        auto call = [](std::string& l) -> asio::awaitable<int> {
            l += "call ";
            co_return 5;
        };
        auto pending = Pending<int>::deferred(call(log));
        log += "before ";
        int v = co_await std::move(pending).wait();
        co_return log + std::to_string(v);
    }());
    EXPECT_EQ(order, "before call 5");
}

}  // namespace
}  // namespace quorv::runtime
