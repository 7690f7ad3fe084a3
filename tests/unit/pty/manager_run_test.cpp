// An operation on the manager's thread answers its caller on the caller's own loop: its value, or
// the exception that left it (which poisons the registry's lock for the operations after it).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <cstddef>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "pty/manager.hpp"

namespace quorv::pty {
namespace {

namespace asio = boost::asio;

TEST(PtyManagerRun, AnExceptionOutOfTheOperationReachesTheCallerAndPoisonsTheLock) {
    PtyManager manager;
    asio::io_context context(1);
    auto thrown = asio::co_spawn(
        context,
        [&manager]() -> asio::awaitable<int> {
            auto got = co_await manager.run<int>(
                [](PtyRegistry&) -> Result<int> { throw std::runtime_error("boom"); });
            co_return got ? *got : -1;
        },
        asio::use_future);
    context.run();
    EXPECT_THROW(thrown.get(), std::runtime_error);
    EXPECT_TRUE(manager.poisoned());
    context.restart();
    auto refused = asio::co_spawn(
        context,
        [&manager]() -> asio::awaitable<std::string> {
            auto got = co_await manager.run<int>([](PtyRegistry&) -> Result<int> { return 1; });
            co_return got ? std::string("ran") : got.error().message;
        },
        asio::use_future);
    context.run();
    const std::string said = refused.get();
    EXPECT_NE(said.find("poisoned lock"), std::string::npos) << said;
}

// Callers on many threads at once: the operations run one at a time on the manager's thread (the
// counter is touched only inside them, so a second one running beside the first is a data race the
// thread sanitizer reports), and each caller gets its own answer back on its own loop.
TEST(PtyManagerRun, OperationsFromManyThreadsRunOneAtATimeAndEachAnswersItsCaller) {
    PtyManager manager;
    asio::thread_pool callers(4);
    int counter = 0;
    std::vector<std::future<int>> answers;
    constexpr int kCalls = 200;
    answers.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i)
        answers.push_back(asio::co_spawn(
            callers,
            [&manager, &counter, i]() -> asio::awaitable<int> {
                auto got = co_await manager.run<int>([&counter, i](PtyRegistry&) -> Result<int> {
                    ++counter;
                    return i;
                });
                co_return got ? *got : -1;
            },
            asio::use_future));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)].get(), i);
    EXPECT_EQ(manager.run_here<int>([&counter](PtyRegistry&) -> Result<int> { return counter; }).value(),
              kCalls);
    callers.join();
}

}  // namespace
}  // namespace quorv::pty
