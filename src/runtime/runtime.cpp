#include "runtime/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include "runtime/blocking_pool.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_future.hpp>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorv::runtime {

namespace asio = boost::asio;

namespace {

// Per thread, not per process: set once when a runtime thread starts.
thread_local Runtime* t_worker_of = nullptr;
thread_local bool t_blocking_thread = false;
thread_local bool t_connection_loop = false;
thread_local unsigned t_batch_holds = 0;

// The calling thread's scheduling policy, kept at priority 0 (the only one both policies take).
void set_policy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    (void)::pthread_setschedparam(::pthread_self(), policy, &param);
}

// First steps of every runtime thread: its name (kept whole for log records and fault reports)
// and an alternate signal stack, so that a stack overflow on it is still recorded.
void start_thread(const std::string& name) {
    set_thread_name(name);
    logging::prepare_thread_for_faults();
}

}  // namespace

// An io_context whose services can be shut down before it is destroyed: the runtime shuts every
// context of its own down before it destroys any, since a handler dropped by one may own an object
// of another (a session on a connection loop held by a task on the workers, and the other way).
struct OwnedContext : asio::io_context {
    using asio::execution_context::shutdown;
    using asio::io_context::io_context;
};

struct Runtime::Impl {
    // Declared first so that it is destroyed last: jobs left in the blocking pool may own coroutines
    // that belong to the workers' context.
    OwnedContext workers{};
    asio::executor_work_guard<asio::io_context::executor_type> workers_guard = asio::make_work_guard(workers);
    // The connection loops: one thread each, so the context takes no locks for work it hands itself.
    struct Loop {
        OwnedContext context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(context);
    };
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::thread> loop_threads;
    std::atomic<unsigned> next_loop{0};
    BlockingPool blocking{[this](std::exception_ptr error) { report(error); }};
    std::vector<std::thread> worker_threads;
    std::vector<std::thread> blocking_threads;
    std::atomic<bool> stopped{false};

    mutable std::mutex handler_mutex;
    TaskErrorHandler error_handler;

    void report(std::exception_ptr error) {
        TaskErrorHandler handler;
        {
            std::lock_guard lock(handler_mutex);
            handler = error_handler;
        }
        if (!handler) return;
        try {
            handler(error);
        } catch (...) {
        }
    }

    // Runs the context until stopped; an exception escaping a handler is reported and the loop goes on.
    void run(asio::io_context& context) {
        for (;;) {
            try {
                context.run();
                return;
            } catch (...) {
                report(std::current_exception());
            }
        }
    }
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads) : impl_(std::make_unique<Impl>()) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    if (workers == 0) workers = std::max(2u, hardware);
    if (blocking_threads == 0) blocking_threads = std::max(8u, hardware);
    impl_->worker_threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        impl_->worker_threads.emplace_back([this, i] {
            start_thread("quorv-worker-" + std::to_string(i));
            t_worker_of = this;
            impl_->run(impl_->workers);
        });
    }
    // Half as many loops as workers (at most 8): sessions share a loop only when there are many.
    const unsigned loops = std::clamp(workers / 2, 1u, 8u);
    for (unsigned i = 0; i < loops; ++i) impl_->loops.push_back(std::make_unique<Impl::Loop>());
    impl_->loop_threads.reserve(loops);
    for (unsigned i = 0; i < loops; ++i) {
        impl_->loop_threads.emplace_back([this, i] {
            start_thread("quorv-conn-" + std::to_string(i));
            t_worker_of = this;
            t_connection_loop = true;
            impl_->run(impl_->loops[i]->context);
        });
    }
    impl_->blocking_threads.reserve(blocking_threads);
    for (unsigned i = 0; i < blocking_threads; ++i) {
        impl_->blocking_threads.emplace_back([this, i] {
            start_thread("quorv-block-" + std::to_string(i));
            t_blocking_thread = true;
            impl_->blocking.run();
        });
    }
}

Runtime::~Runtime() {
    stop();
    const auto self = std::this_thread::get_id();
    for (auto* threads : {&impl_->worker_threads, &impl_->loop_threads, &impl_->blocking_threads}) {
        for (auto& thread : *threads) {
            if (!thread.joinable()) continue;
            // A runtime destroyed from one of its own threads cannot join that thread.
            if (thread.get_id() == self) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }
    // Every context's left-over handlers go before any context is destroyed (see OwnedContext).
    for (auto& loop : impl_->loops) loop->context.shutdown();
    impl_->workers.shutdown();
}

asio::any_io_executor Runtime::executor() const {
    return impl_->workers.get_executor();
}

asio::any_io_executor Runtime::connection_loop() {
    const unsigned i = impl_->next_loop.fetch_add(1, std::memory_order_relaxed) % connection_loop_count();
    return impl_->loops[i]->context.get_executor();
}

unsigned Runtime::connection_loop_count() const {
    return static_cast<unsigned>(impl_->loops.size());
}

void Runtime::post_blocking(BlockingJob job) {
    impl_->blocking.post(std::move(job));
}

unsigned Runtime::worker_count() const {
    return static_cast<unsigned>(impl_->worker_threads.size());
}

unsigned Runtime::blocking_thread_count() const {
    return static_cast<unsigned>(impl_->blocking_threads.size());
}

void Runtime::stop() {
    if (impl_->stopped.exchange(true)) return;
    impl_->workers_guard.reset();
    impl_->workers.stop();
    for (auto& loop : impl_->loops) {
        loop->guard.reset();
        loop->context.stop();
    }
    impl_->blocking.stop();
}

bool Runtime::stopped() const {
    return impl_->stopped;
}

bool Runtime::is_worker_thread() const {
    return t_worker_of == this;
}

Runtime* Runtime::current() {
    return t_worker_of;
}

void Runtime::set_task_error_handler(TaskErrorHandler handler) {
    std::lock_guard lock(impl_->handler_mutex);
    impl_->error_handler = std::move(handler);
}

void Runtime::spawn(asio::awaitable<void> task) {
    spawn_detached(executor(), std::move(task),
                   [impl = impl_.get()](std::exception_ptr error) { impl->report(error); });
}

void Runtime::block_on(asio::awaitable<void> task) {
    if (on_worker_thread()) throw std::logic_error("block_on would block a runtime worker.");
    asio::co_spawn(executor(), std::move(task), asio::use_future).get();
}

bool on_worker_thread() {
    return t_worker_of != nullptr;
}

asio::any_io_executor connection_executor(const asio::any_io_executor& requested) {
    Runtime* runtime = Runtime::current();
    if (runtime == nullptr || runtime->stopped() || !requested) return requested;
    // The workers' context itself, or a strand (any wrapper) over it.
    auto& workers = asio::query(runtime->executor(), asio::execution::context);
    if (&asio::query(requested, asio::execution::context) != &workers) return requested;
    return runtime->connection_loop();
}

BatchSchedulingHold::BatchSchedulingHold() {
    if (!t_connection_loop) return;
    held_ = true;
    owner_ = ::pthread_self();
    if (t_batch_holds++ == 0) set_policy(SCHED_BATCH);
}

BatchSchedulingHold::~BatchSchedulingHold() {
    if (!held_ || ::pthread_equal(owner_, ::pthread_self()) == 0) return;
    if (--t_batch_holds == 0) set_policy(SCHED_OTHER);
}

bool on_blocking_thread() {
    return t_blocking_thread;
}

}  // namespace quorv::runtime
