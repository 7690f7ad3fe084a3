/*
 * Checks where an exception ends up when nobody awaits the task that throws it: in the reporter
 * given to spawn_detached, or in the handler set on the Runtime. Reports come in asynchronously,
 * so the tests poll an atomic with eventually before they judge the result.
 */
#include "runtime/spawn.hpp"
#include "support.hpp"

#include <stdexcept>
#include <string>

namespace quorv::runtime {
namespace {

using namespace testing;

asio::awaitable<void> throws(std::string message) {
    // Suspends first, so the exception leaves a resumed task and not its initial start.
    co_await yield();
    throw std::runtime_error(message);
}

std::string what(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(RuntimeSpawnTest, DetachedExceptionGoesToTheHookAndTheRuntimeKeepsRunning) {
    Runtime rt(2, 1);
    std::mutex mutex;
    std::string reported;
    std::atomic<bool> done{false};
    spawn_detached(rt.executor(), throws("task failed"), [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        reported = what(e);
        // Set last: once the test thread sees done, the text in reported is complete.
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(reported, "task failed");
    // A throwing reporter and a task without reporter are both contained.
    spawn_detached(rt.executor(), throws("again"),
                   [](std::exception_ptr) { throw std::logic_error("reporter"); });
    spawn_detached(rt.executor(), throws("unreported"));
    EXPECT_EQ(rt.block_on([]() -> asio::awaitable<int> { co_return 5; }()), 5);
}

TEST(RuntimeSpawnTest, RuntimeSpawnReportsToItsHandler) {
    Runtime rt(2, 1);
    std::atomic<int> reports{0};
    rt.set_task_error_handler([&](std::exception_ptr e) {
        if (what(e) == "boom") ++reports;
    });
    rt.spawn(throws("boom"));
    rt.spawn(throws("boom"));
    ASSERT_TRUE(eventually([&] { return reports == 2; }));
}

}  // namespace
}  // namespace quorv::runtime
