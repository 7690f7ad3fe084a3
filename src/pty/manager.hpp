// The registry of live local terminals and its four operations. Each terminal is a program in a
// pseudo terminal; its output runs as a stream of the stream layer ("pty-data-<id>" events paced
// by the viewing page's acknowledgements, then one "pty-exit-<id>").
//
// The registry sits behind a blocking lock that a holder which fails leaves poisoned, and every
// operation runs on the manager's own long-lived thread: starting a program (whose death signal
// follows its forking thread), killing and waiting for it, and waiting for the lock never
// occupy a runtime worker.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/pty.hpp"
#include "pty/errors.hpp"
#include "pty/terminal_transport.hpp"
#include "records/event.hpp"
#include "stream/page_flow.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::pty {

inline constexpr std::string_view kLogTarget = "quorv_lib::pty::manager";
// A write that makes no progress for this long fails (the program reads no input).
inline constexpr std::chrono::milliseconds kWriteStall{10000};

// Where a terminal's events and flow go: the command layer fills it from the application.
struct TerminalEnv {
    boost::asio::any_io_executor executor;
    // Sends one data event whose payload is the text as a JSON string.
    stream::OutputSink output;
    // Sends the terminal's declared events (pty/events.hpp: the exit event).
    records::EventSink events;
    std::shared_ptr<stream::PageFlow> page_flow;
    // The page that started the terminal, which shows it (0: the first page that acknowledges).
    stream::PageId page = 0;
    // The scrollback hand-off (the assistant's copy of a shared terminal); none when nobody keeps
    // one. Called on the reader's side with each piece, in the order read; it must not wait.
    std::function<void(std::string_view id, std::string_view text)> scrollback;
    // Bytes emitted but not yet acknowledged before the reader waits.
    std::size_t window_bytes = stream::kDefaultWindowBytes;
};

struct PtySession {
    std::shared_ptr<platform::PtyChild> child;
    std::shared_ptr<stream::PumpedConnection> output;
    std::shared_ptr<StopSignal> stop;
    boost::asio::any_io_executor executor;
    stream::PageFlow::Registration registration;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

struct PtyRegistry {
    std::map<std::string, PtySession, std::less<>> sessions;
    // Starts programs; a test replaces it to make a step fail.
    std::function<std::variant<std::unique_ptr<platform::PtyChild>, platform::PtyStartError>(
        const platform::PtyCommand&, platform::PtySize)>
        start = platform::start_in_pty;
};

// The program and arguments a terminal starts: `shell` when given, else the login shell, and
// "-NoLogo" after the arguments of a PowerShell (any name holding powershell or pwsh, in any case).
platform::PtyCommand terminal_command(const std::optional<std::string>& shell, std::vector<std::string> args);

Result<std::string> spawn_local_pty(PtyRegistry& registry, const std::string& id,
                                    const std::optional<std::string>& shell, std::vector<std::string> args,
                                    std::uint16_t cols, std::uint16_t rows, const TerminalEnv& env);
Status write_local_pty(PtyRegistry& registry, std::string_view id, std::span<const std::uint8_t> bytes);
// Shows `text` in the terminal's output, in line with what the program prints (not written to it).
Status show_in_local_pty(PtyRegistry& registry, std::string_view id, std::string_view text);
// The input modes of the terminal `id` (none when they cannot be read); fails when there is no such
// terminal.
Result<std::optional<platform::PtyInputModes>> local_pty_input_modes(PtyRegistry& registry,
                                                                     std::string_view id);
Status resize_local_pty(PtyRegistry& registry, std::string_view id, std::uint16_t cols, std::uint16_t rows);
Status close_local_pty(PtyRegistry& registry, std::string_view id);

class PtyManager {
  public:
    PtyManager();
    ~PtyManager();
    PtyManager(const PtyManager&) = delete;
    PtyManager& operator=(const PtyManager&) = delete;

    // Runs `op(registry)` on the manager's thread with the registry locked, and resumes the
    // caller on its own executor with the result. A poisoned lock gives "Failed to lock PTY
    // manager: poisoned lock: another task failed inside" and `op` does not run; an exception out
    // of `op` poisons the lock and reaches the caller.
    //
    // The job is a plain function on the manager's thread, which then posts the caller's
    // resumption to the caller's executor and lets go of it at once: a hop there and back through
    // a spawned coroutine would leave the manager's thread holding a work-counting copy of the
    // caller's executor while the caller already ran on, and a runtime that ended in that moment
    // took the count on freed memory. The resumption waits until that post has returned: the post
    // still wakes the caller's loop after queueing the resumption, and a loop that ran it and ended
    // (its last work) could otherwise be freed under that wake-up.
    template <class T, class Op>
    boost::asio::awaitable<Result<T>> run(Op op) {
        // The caller's frame holds both while it waits for the job.
        std::optional<Result<T>> out;
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr)>(
            [this, &op, &out](auto resume) {
                boost::asio::post(thread_, [this, &op, &out, resume = std::move(resume)]() mutable {
                    std::exception_ptr failure;
                    try {
                        out.emplace(locked<T>(op));
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    auto caller = boost::asio::get_associated_executor(resume);
                    auto posted = std::make_shared<std::atomic<bool>>(false);
                    boost::asio::post(caller, [resume = std::move(resume), failure, posted]() mutable {
                        while (!posted->load(std::memory_order_acquire)) std::this_thread::yield();
                        resume(failure);
                    });
                    posted->store(true, std::memory_order_release);
                });
            },
            boost::asio::use_awaitable);
        co_return std::move(*out);
    }

    // The same from a thread that may block (the assistant's writes): the lock is taken here.
    template <class T, class Op>
    Result<T> run_here(Op op) {
        return locked<T>(op);
    }

    bool poisoned() const;
    // The ids registered now.
    std::vector<std::string> ids();

  private:
    template <class T, class Op>
    Result<T> locked(Op& op) {
        std::unique_lock lock(mutex_);
        if (poisoned_) return make_error(Errc::locked, std::string(kLockFailed) + std::string(kPoisonedLock));
        try {
            return op(registry_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    mutable std::mutex mutex_;
    bool poisoned_ = false;
    PtyRegistry registry_;
    boost::asio::thread_pool thread_{1};
};

}  // namespace quorv::pty
