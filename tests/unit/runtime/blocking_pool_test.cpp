// The blocking pool's queue: every posted job runs exactly once whatever the timing between posts
// and the threads' looking and sleeping, an escaping exception is reported, and a stopped pool
// drops what it has not run.
#include "runtime/blocking_pool.hpp"
#include "support.hpp"

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorv::runtime {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A pool with its own threads, stopped and joined at the end of the test.
struct PoolWithThreads {
    explicit PoolWithThreads(unsigned threads, std::chrono::microseconds keep_looking = 100us)
        : pool([this](std::exception_ptr) { ++errors; }, keep_looking) {
        for (unsigned i = 0; i < threads; ++i) runners.emplace_back([this] { pool.run(); });
    }
    ~PoolWithThreads() {
        pool.stop();
        for (auto& t : runners) t.join();
    }
    std::atomic<int> errors{0};
    BlockingPool pool;
    std::vector<std::thread> runners;
};

TEST(BlockingPoolTest, EveryJobRunsOnceWhateverTheSpacingOfPosts) {
    // Gaps around the looking window (none, shorter, longer) and looking switched off: a post
    // that races a thread giving up its look must still be run.
    struct Case {
        std::chrono::microseconds keep_looking;
        std::chrono::microseconds gap;
    };
    const Case cases[] = {{100us, 0us}, {100us, 20us}, {100us, 150us}, {0us, 0us}, {0us, 30us}, {5us, 5us}};
    for (const Case& c : cases) {
        PoolWithThreads p(2, c.keep_looking);
        constexpr int kJobs = 400;
        std::atomic<int> ran{0};
        for (int i = 0; i < kJobs; ++i) {
            p.pool.post(BlockingJob([&ran] { ++ran; }));
            if (c.gap.count() > 0 && i % 3 == 0) std::this_thread::sleep_for(c.gap);
        }
        EXPECT_TRUE(eventually([&] { return ran == kJobs; }))
            << "looking " << c.keep_looking.count() << " us, gap " << c.gap.count() << " us: " << ran;
    }
}

TEST(BlockingPoolTest, BurstsFromManyThreadsAllRunWhileJobsBlock) {
    PoolWithThreads p(3);
    constexpr int kPosters = 6, kEach = 300;
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                p.pool.post(BlockingJob([&ran, i] {
                    if (i % 50 == 0) std::this_thread::sleep_for(200us);  // a call that really blocks
                    ++ran;
                }));
            }
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_TRUE(eventually([&] { return ran == kPosters * kEach; })) << ran;
}

TEST(BlockingPoolTest, AnEscapingExceptionIsReportedAndTheThreadGoesOn) {
    PoolWithThreads p(1);
    std::atomic<bool> after{false};
    p.pool.post(BlockingJob([] { throw std::runtime_error("disk gone"); }));
    p.pool.post(BlockingJob([&after] { after = true; }));
    EXPECT_TRUE(eventually([&] { return after.load(); }));
    EXPECT_EQ(p.errors, 1);
}

TEST(BlockingPoolTest, AStoppedPoolDropsQueuedAndLaterJobsUnrun) {
    auto owned = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        BlockingPool pool(nullptr);
        std::latch started(1), release(1);
        std::thread runner([&] { pool.run(); });
        pool.post(BlockingJob([&] {
            started.count_down();
            release.wait();
            ++ran;
        }));
        started.wait();
        pool.post(BlockingJob([&ran, owned] { ++ran; }));  // queued behind the running job
        pool.stop();
        release.count_down();
        runner.join();
        pool.post(BlockingJob([&ran, owned] { ++ran; }));  // after the stop
        EXPECT_EQ(owned.use_count(), 2);                   // the queued job still waits, unrun
    }
    EXPECT_EQ(ran, 1);                // only the job that was already running
    EXPECT_EQ(owned.use_count(), 1);  // the dropped jobs released what they owned
}

}  // namespace
}  // namespace quorv::runtime
