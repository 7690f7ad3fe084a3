#include "mcp/local_looks.hpp"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"

namespace quorv::mcp {

namespace {

// What a look and its waiter share; the look's thread may keep it after the waiter gave up.
struct LookResult {
    std::mutex mutex;
    std::optional<bool> answer;  // guarded by mutex
    runtime::Notify done;
};

}  // namespace

LocalLooks::LocalLooks(PathLookup lookup, LookLimits limits) : lookup_(std::move(lookup)), limits_(limits) {}

boost::asio::awaitable<std::optional<bool>> LocalLooks::decide(
    std::function<bool(const PathLookup&)> decide) const {
    // A place among the looks in flight, or none: then the path is not placed.
    std::size_t running = in_flight_->load();
    do {
        if (running >= limits_.most_in_flight) co_return std::nullopt;
    } while (!in_flight_->compare_exchange_weak(running, running + 1));

    auto result = std::make_shared<LookResult>();
    try {
        std::thread([result, in_flight = in_flight_, lookup = lookup_, decide = std::move(decide)]() mutable {
            std::optional<bool> answer;
            try {
                answer = decide(lookup);
            } catch (...) {
                // A look that failed places nothing.
            }
            {
                std::lock_guard lock(result->mutex);
                result->answer = answer;
            }
            result->done.notify_one();
            // What the look owned goes before its place is given back.
            lookup = nullptr;
            decide = nullptr;
            in_flight->fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        in_flight_->fetch_sub(1);
        co_return std::nullopt;
    }
    co_await runtime::with_deadline(limits_.deadline, result->done.notified());
    std::lock_guard lock(result->mutex);
    co_return result->answer;
}

}  // namespace quorv::mcp
