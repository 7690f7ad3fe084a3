/*
 * Each wait gets its own Asio timer on the awaiting coroutine's executor, so the object holds no
 * state and overlapping waits do not disturb each other.
 */
#include "db/pool/pool_timer.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorv::db {
namespace {

class SteadyPoolTimer final : public PoolTimer {
  public:
    const runtime::Clock& clock() const override { return runtime::system_clock(); }
    boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point due) override {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, due);
        // No error code is passed, so a cancelled wait throws.
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
};

}  // namespace

std::shared_ptr<PoolTimer> system_pool_timer() {
    return std::make_shared<SteadyPoolTimer>();
}

}  // namespace quorv::db
