/*
 * Checks on which thread and executor code runs under a Runtime: its workers, its blocking pool,
 * its connection loops, or a context that it does not own. Coroutines take a snapshot of their
 * thread's name and role where they run and hand it back to the test thread, which does the
 * comparing. The tests also cover how run_blocking returns values and exceptions, how a loop's
 * scheduling policy follows nested holds, and whether a runtime can be destroyed while tasks are
 * still waiting on it.
 */
#include "runtime/runtime.hpp"
#include "runtime/blocking.hpp"
#include "support.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorv::runtime {
namespace {

using namespace testing;

std::string thread_name() {
    // Linux limits a thread name to 16 bytes including the terminating null, so this buffer holds
    // any name in full.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Plain values copied on the observed thread, so they can be compared later on another one.
struct Where {
    std::string name;
    bool worker = false;
    bool blocking = false;
};

// Describes the thread that calls it, so it has to be called inside the coroutine or blocking call
// under test, not around it.
Where here() {
    return Where{thread_name(), on_worker_thread(), on_blocking_thread()};
}

TEST(RuntimeTest, ThreadsAreCountedAndNamed) {
    Runtime rt(3, 2);
    EXPECT_EQ(rt.worker_count(), 3u);
    EXPECT_EQ(rt.blocking_thread_count(), 2u);
    EXPECT_FALSE(on_worker_thread());
    auto where = rt.block_on([](Runtime& r) -> asio::awaitable<std::pair<Where, bool>> {
        co_return std::pair{here(), r.is_worker_thread() && Runtime::current() == &r};
    }(rt));
    // rfind with position 0 matches only at the start of the string, so this is a prefix test;
    // whatever follows the prefix is left open.
    EXPECT_EQ(where.first.name.rfind("quorv-worker-", 0), 0u) << where.first.name;
    EXPECT_TRUE(where.first.worker);
    EXPECT_TRUE(where.second);

    Runtime defaults;
    // Without arguments the counts are not fixed, so only lower bounds are checked: 2 workers and
    // 8 blocking threads.
    EXPECT_GE(defaults.worker_count(), 2u);
    EXPECT_GE(defaults.blocking_thread_count(), 8u);
}

// Must be spawned on a strand over any_io_executor. For another executor type target() gives null,
// and the last line would dereference it.
asio::awaitable<void> blocking_round_trip(Where& call, Where& after, bool& same_strand) {
    auto strand = co_await asio::this_coro::executor;
    call = co_await run_blocking([] { return here(); });
    after = here();
    // Asked after the co_await: being on some worker would not be enough, the coroutine has to be
    // back inside the strand it started on.
    same_strand = strand.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread();
}

TEST(RuntimeRunBlockingTest, CallRunsOnTheBlockingPoolAndCoroutineResumesOnItsExecutor) {
    Runtime rt(2, 2);
    Where call, after;
    bool same_strand = false;
    auto strand = asio::make_strand(rt.executor());
    // get() blocks until the coroutine is done, so the locals it writes by reference outlive it
    // and can be read without a lock afterwards.
    asio::co_spawn(strand, blocking_round_trip(call, after, same_strand), asio::use_future).get();
    EXPECT_TRUE(call.blocking);
    EXPECT_FALSE(call.worker);
    EXPECT_EQ(call.name.rfind("quorv-block-", 0), 0u) << call.name;
    EXPECT_TRUE(after.worker);
    EXPECT_TRUE(same_strand);
}

TEST(RuntimeRunBlockingTest, ExceptionIsRethrownInTheCoroutine) {
    Runtime rt(2, 1);
    auto message = rt.block_on([]() -> asio::awaitable<std::string> {
        try {
            co_await run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
        } catch (const std::runtime_error& e) {
            // The suffix records where the handler runs: the call threw on a blocking thread, but
            // the exception has to surface after the coroutine is back on a worker.
            co_return std::string(e.what()) + (on_worker_thread() ? " on worker" : " elsewhere");
        }
        co_return "no exception";
    }());
    EXPECT_EQ(message, "disk gone on worker");
}

TEST(RuntimeRunBlockingTest, VoidAndMoveOnlyResults) {
    Runtime rt(2, 1);
    int touched = 0;
    auto value = rt.block_on([](int& t) -> asio::awaitable<std::unique_ptr<int>> {
        co_await run_blocking([&t] { t = 1; });
        // unique_ptr cannot be copied, so this compiles only if the result is moved all the way
        // from the blocking thread to the test.
        co_return co_await run_blocking([] { return std::make_unique<int>(9); });
    }(touched));
    EXPECT_EQ(touched, 1);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 9);
}

TEST(RuntimeRunBlockingTest, ExplicitRuntimeServesCoroutinesOutsideItsWorkers) {
    asio::io_context own;
    Runtime rt(2, 1);  // joined before `own` goes: its threads post completions into `own`
    auto implicit = asio::co_spawn(own, run_blocking([] { return 1; }), asio::use_future);
    auto explicit_rt = asio::co_spawn(own, run_blocking(rt, [] { return here(); }), asio::use_future);
    // Both coroutines run on the test thread, which is no worker of any runtime. The call that
    // names no runtime therefore fails with logic_error, while the one given rt still reaches its
    // blocking pool.
    own.run();
    EXPECT_THROW(implicit.get(), std::logic_error);
    auto where = explicit_rt.get();
    EXPECT_TRUE(where.blocking);
}

TEST(RuntimeTest, BlockOnFromAWorkerIsRefused) {
    Runtime rt(2, 1);
    bool refused = rt.block_on([](Runtime& r) -> asio::awaitable<bool> {
        try {
            // Blocking here would hold up the very worker that is running this coroutine, so the
            // call has to throw and not wait.
            r.block_on([]() -> asio::awaitable<void> { co_return; }());
        } catch (const std::logic_error&) {
            co_return true;
        }
        co_return false;
    }(rt));
    EXPECT_TRUE(refused);
}

// Collected inside the runtime and checked outside it, because connection_executor answers
// differently depending on the calling thread.
struct LoopCheck {
    Where inside;
    bool is_own_worker = false;
    bool outside_kept = false;  // another context's executor is kept as it is
    bool strand_moved = false;  // a strand of the workers goes to a loop too
};

TEST(RuntimeConnectionLoopTest, ASessionAskingForTheWorkersRunsOnAConnectionLoop) {
    Runtime rt(4, 1);
    // Four workers give two connection loops here.
    EXPECT_EQ(rt.connection_loop_count(), 2u);
    asio::io_context other;
    // From outside any runtime the requested executor is kept.
    EXPECT_TRUE(connection_executor(rt.executor()) == rt.executor());
    auto check = rt.block_on([](Runtime& r, asio::io_context& elsewhere) -> asio::awaitable<LoopCheck> {
        LoopCheck c;
        // Called from a worker this time, so asking for the workers' executor yields a connection
        // loop, unlike the same call from the test thread above.
        auto loop = connection_executor(r.executor());
        c.inside = co_await co_spawn(
            loop, []() -> asio::awaitable<Where> { co_return here(); }(), asio::use_awaitable);
        // A loop thread also counts as part of its runtime: current() has to give the same Runtime
        // there.
        c.is_own_worker = co_await co_spawn(
            loop, [](Runtime& rr) -> asio::awaitable<bool> { co_return Runtime::current() == &rr; }(r),
            asio::use_awaitable);
        asio::any_io_executor other_executor = elsewhere.get_executor();
        // The caller is a worker, but the requested executor belongs to another io_context, so it
        // must come back unchanged.
        c.outside_kept = connection_executor(other_executor) == other_executor;
        asio::any_io_executor strand = asio::make_strand(r.executor());
        auto from_strand = connection_executor(strand);
        // Only the thread's name is tested, which tells a loop from an ordinary worker; both
        // answer true to on_worker_thread().
        c.strand_moved = co_await co_spawn(
            from_strand,
            []() -> asio::awaitable<bool> { co_return here().name.rfind("quorv-conn-", 0) == 0; }(),
            asio::use_awaitable);
        co_return c;
    }(rt, other));
    EXPECT_EQ(check.inside.name.rfind("quorv-conn-", 0), 0u) << check.inside.name;
    EXPECT_TRUE(check.inside.worker);
    EXPECT_TRUE(check.is_own_worker);
    EXPECT_TRUE(check.outside_kept);
    EXPECT_TRUE(check.strand_moved);
}

// The scheduling policy of the calling thread: under a hold, after nested holds, after the last.
struct Policies {
    // -1 means not read yet. It is also what sched_getscheduler returns on failure, and it equals
    // neither expected policy.
    int held = -1;
    int nested = -1;
    int after_inner = -1;
    int after_all = -1;
};

Policies policies_under_holds() {
    Policies p;
    {
        const BatchSchedulingHold outer;
        // On Linux the argument 0 means the calling thread, so the answer concerns only the thread
        // that owns the hold.
        p.held = sched_getscheduler(0);
        {
            const BatchSchedulingHold inner;
            p.nested = sched_getscheduler(0);
        }
        // The inner hold has ended but the outer one has not, so on a loop the policy must still
        // be the batch one. A hold that simply reset the policy on leaving would show up here.
        p.after_inner = sched_getscheduler(0);
    }
    p.after_all = sched_getscheduler(0);
    return p;
}

TEST(RuntimeConnectionLoopTest, ALoopRunsAsABatchThreadWhileHeldAndOtherThreadsNever) {
    Runtime rt(2, 1);
    auto loop = rt.connection_loop();
    // The readings contain no suspension point, so all four come from the same loop thread. get()
    // then brings them to the test thread.
    const Policies on_loop =
        co_spawn(
            loop, []() -> asio::awaitable<Policies> { co_return policies_under_holds(); }(), asio::use_future)
            .get();
    EXPECT_EQ(on_loop.held, SCHED_BATCH);
    EXPECT_EQ(on_loop.nested, SCHED_BATCH);
    EXPECT_EQ(on_loop.after_inner, SCHED_BATCH);
    EXPECT_EQ(on_loop.after_all, SCHED_OTHER);
    // The same sequence on an ordinary worker: the hold must have no effect there, so the policy
    // stays SCHED_OTHER even while it is held.
    const Policies on_worker =
        co_spawn(
            rt.executor(), []() -> asio::awaitable<Policies> { co_return policies_under_holds(); }(),
            asio::use_future)
            .get();
    EXPECT_EQ(on_worker.held, SCHED_OTHER);
    EXPECT_EQ(on_worker.after_all, SCHED_OTHER);
    // The test thread belongs to no runtime and must be left alone as well.
    const Policies here = policies_under_holds();
    EXPECT_EQ(here.held, SCHED_OTHER);
}

// Waits for ever on a timer of `executor` while holding `held` (an object of another context).
asio::awaitable<void> hold_forever(asio::any_io_executor executor, std::shared_ptr<asio::steady_timer> held) {
    // An expiry at the largest time point never arrives, so the coroutine is still suspended, and
    // still owns `held`, when the runtime goes.
    asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
    held.reset();
}

TEST(RuntimeConnectionLoopTest, TasksLeftOnTheLoopsAndTheWorkersHoldingEachOthersObjectsEndCleanly) {
    // Each side's unfinished task owns a timer of the other side's context: whichever context the
    // runtime tears down first, the other's timer must still be destroyable then.
    auto rt = std::make_unique<Runtime>(2, 1);
    // Asked from a worker, since a call from the test thread would give back the workers' own
    // executor and both tasks would end up in one context.
    auto loop = rt->block_on([](Runtime& r) -> asio::awaitable<asio::any_io_executor> {
        co_return connection_executor(r.executor());
    }(*rt));
    auto worker_timer = std::make_shared<asio::steady_timer>(rt->executor());
    auto loop_timer = std::make_shared<asio::steady_timer>(loop);
    // The pointers are moved, so each task is the sole owner of the other side's timer, and that
    // timer is destroyed together with the task's frame.
    asio::co_spawn(loop, hold_forever(loop, std::move(worker_timer)), asio::detached);
    asio::co_spawn(rt->executor(), hold_forever(rt->executor(), std::move(loop_timer)), asio::detached);
    rt->stop();
    // Destroys the runtime at a chosen point, with both tasks still unfinished. There is no value
    // to compare: the test passes by getting past this line without a crash or a hang.
    rt.reset();
    SUCCEED();
}

}  // namespace
}  // namespace quorv::runtime
