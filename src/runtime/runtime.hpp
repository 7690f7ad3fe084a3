// The asynchronous runtime: one io_context run by named worker threads, a few connection loops (an
// io_context run by one thread each) and a separate pool for blocking calls. Module overview (one header per
// primitive):
//   runtime.hpp      Runtime, on_worker_thread(), block_on()
//   blocking.hpp     run_blocking(): blocking calls off the workers, awaited
//   spawn.hpp        spawn_detached(): fire-and-forget tasks whose exceptions are reported, never escape
//   async_mutex.hpp  AsyncMutex, Mutex<T>;  rwlock.hpp  AsyncRwLock, RwLock<T>
//   notify.hpp       Notify;  semaphore.hpp  Semaphore;  channel.hpp  Channel<T>
//   deadline.hpp     with_deadline(), first_of(), first_ready();  clock.hpp  Clock, SystemClock, ManualClock
#pragma once

#include "runtime/blocking_job.hpp"
#include "runtime/spawn.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorv::runtime {

class Runtime {
  public:
    // `workers` 0: one per hardware thread, at least 2. `blocking_threads` 0: at least 8.
    explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 0);
    // Stops and joins every thread; work not yet run is dropped.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor() const;
    // One of the connection loops, in turn. A loop is run by one thread, which also waits on its
    // sockets: work that runs in sequence anyway (an SSH session's strand and what it serves) hands
    // over to itself there without waking another thread, where the workers' shared queue wakes
    // an idle worker for nearly every hand-off and passes the wait on the sockets between them.
    // Its threads count as this runtime's workers.
    boost::asio::any_io_executor connection_loop();
    // Hands `job` to the blocking pool; dropped unrun once the runtime is stopped.
    void post_blocking(BlockingJob job);

    unsigned worker_count() const;
    unsigned connection_loop_count() const;
    unsigned blocking_thread_count() const;

    // Asks every thread to stop as soon as possible; does not wait (may be called from a worker).
    void stop();
    bool stopped() const;

    // Whether the calling thread is one of this runtime's workers.
    bool is_worker_thread() const;
    // The runtime whose worker is the calling thread, or null.
    static Runtime* current();

    // Receives exceptions of tasks started with spawn() and exceptions escaping handlers on the workers.
    // Without a handler they are dropped. Set it before spawning; safe to call from any thread.
    void set_task_error_handler(TaskErrorHandler handler);
    // Starts a detached task on the workers; its exception goes to the task error handler.
    void spawn(boost::asio::awaitable<void> task);

    // Runs `task` on the workers and waits for it from a thread that is not a worker (main, tests);
    // rethrows its exception. Throws std::logic_error when called on a worker.
    void block_on(boost::asio::awaitable<void> task);
    template <class T>
    T block_on(boost::asio::awaitable<T> task);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the calling thread is a worker of any runtime.
bool on_worker_thread();
// Where a connection asked to run on `requested` runs: a connection loop of the runtime whose worker
// calls when `requested` runs on that runtime's workers (their executor, or a strand over it);
// `requested` itself otherwise (another context, or a call from outside any runtime).
boost::asio::any_io_executor connection_executor(const boost::asio::any_io_executor& requested);
// Whether the calling thread belongs to the blocking pool of any runtime.
bool on_blocking_thread();

// While one lives on a connection loop's thread, that thread runs as a batch thread (SCHED_BATCH):
// when it wakes it does not preempt the thread running on its core, and its share of the CPU is
// unchanged. A long read of a peer that writes a little at a time (an engine writes each log line
// on its own) then leaves the writer its core and takes what came in larger reads. Nested holds
// count; the last one gone restores the thread's normal scheduling. On any other thread it does
// nothing, and one dropped on another thread than its own leaves the count alone.
class BatchSchedulingHold {
  public:
    BatchSchedulingHold();
    ~BatchSchedulingHold();
    BatchSchedulingHold(const BatchSchedulingHold&) = delete;
    BatchSchedulingHold& operator=(const BatchSchedulingHold&) = delete;

  private:
    bool held_ = false;
    unsigned long owner_ = 0;  // the thread that made it (pthread_t)
};

namespace detail {
template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
    T value = co_await std::move(task);
    out.emplace(std::move(value));
}
}  // namespace detail

template <class T>
T Runtime::block_on(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    block_on(detail::store_result(std::move(task), out));
    return std::move(*out);
}

}  // namespace quorv::runtime
