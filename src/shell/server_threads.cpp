/*
 * Runs a fixed set of single-threaded event loops and deals them out in rotation. The constructor
 * builds the loops and starts one thread for each, and next() hands out their executors. finish()
 * lets the loops run dry, stops those still busy and collects the threads; the destructor goes
 * through it with no grace.
 */
#include "shell/server_threads.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"

namespace quorv::shell {

namespace asio = boost::asio;

struct ServerThreads::Impl {
    struct Loop {
        // One thread runs it: the loop takes no locks for work it hands itself.
        asio::io_context context{1};
        // Keeps run() from returning while the loop has no work yet; finish() drops it so that the
        // loop can end.
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
            asio::make_work_guard(context)};
    };
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::thread> threads;
    std::atomic<unsigned> turn{0};
    std::mutex mutex;
    std::condition_variable ended_cv;
    unsigned ended = 0;
    bool finished = false;
};

std::shared_ptr<ServerThreads> ServerThreads::start(unsigned count) {
    // With 12 hardware threads, 12 / 2 = 6 is cut to 4; an unknown number is reported as 0 and
    // gives 1.
    if (count == 0) count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    return std::shared_ptr<ServerThreads>(new ServerThreads(count));
}

ServerThreads::ServerThreads(unsigned count) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < count; ++i) impl_->loops.push_back(std::make_unique<Impl::Loop>());
    // Every loop exists before the first thread starts, so no thread reads the vector while it
    // grows.
    for (unsigned i = 0; i < count; ++i) {
        impl_->threads.emplace_back([impl = impl_.get(), i] {
            set_thread_name("quorv-channel-" + std::to_string(i));
            logging::prepare_thread_for_faults();
            auto& context = impl->loops[i]->context;
            for (;;) {
                try {
                    context.run();
                    break;
                } catch (...) {
                    // A handler that throws loses its own work only; the loop goes on.
                }
            }
            std::lock_guard lock(impl->mutex);
            ++impl->ended;
            impl->ended_cv.notify_all();
        });
    }
}

ServerThreads::~ServerThreads() {
    finish(std::chrono::milliseconds(0));
}

asio::any_io_executor ServerThreads::next() {
    // Only distinct numbers are needed, so relaxed order is enough; with 3 loops the index goes 0,
    // 1, 2, 0.
    const unsigned i = impl_->turn.fetch_add(1, std::memory_order_relaxed) % count();
    return impl_->loops[i]->context.get_executor();
}

unsigned ServerThreads::count() const {
    return static_cast<unsigned>(impl_->loops.size());
}

void ServerThreads::finish(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(impl_->mutex);
        // The destructor comes here again after an explicit finish() and must find nothing left to
        // do.
        if (impl_->finished) return;
        impl_->finished = true;
        for (auto& loop : impl_->loops) loop->guard.reset();
        // Waiting releases the mutex, which each ending thread needs to raise the count.
        impl_->ended_cv.wait_for(lock, grace, [this] { return impl_->ended == count(); });
    }
    for (auto& loop : impl_->loops) loop->context.stop();
    const auto self = std::this_thread::get_id();
    for (auto& thread : impl_->threads) {
        if (!thread.joinable()) continue;
        // Never joins itself: a loop's own thread that ends the loops leaves when its handler returns.
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

}  // namespace quorv::shell
