// An operation on the manager's thread answers its caller on the caller's own loop: its value, or
// the exception that left it (which poisons the registry's lock for the operations after it).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <stdexcept>
#include <string>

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

}  // namespace
}  // namespace quorv::pty
