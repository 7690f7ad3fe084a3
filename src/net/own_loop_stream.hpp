// A TCP connection, plain or TLS, with a loop of its own: an io_context run by one thread that
// belongs to this connection alone. On that thread reads and writes block (one system call each,
// where a reactor's wait costs several), since nothing else waits there; a task that makes one
// request after another runs best on that loop itself (`executor()`), and any other caller hands
// its work over with `run()`. TLS is OpenSSL on the socket itself (no memory buffers between),
// the certificate checked as every TLS client of the process checks it. `stop()` ends a blocked
// read or write at once from any thread, so a peer that stops answering holds only this thread.
//
//   auto stream = co_await OwnLoopStream::connect({.host = "127.0.0.1", .port = 6379});
//   Result<std::size_t> got = co_await (*stream)->run([&] { return (*stream)->read_some(buffer); });
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace quorv::net {

struct OwnLoopTarget {
    // Where the socket goes (127.0.0.1 and a tunnel's port through SSH).
    std::string host;
    std::uint16_t port = 0;
    bool tls = false;
    // The name the server's certificate must carry (and the server name sent unless it is an
    // address): the saved host, which may differ from `host`.
    std::string tls_name;
};

// "The TLS handshake with <name> failed: <reason>" begins every TLS failure of connect.
inline constexpr std::string_view kTlsHandshakeFailed = "The TLS handshake with ";

// What a stream's thread hands back to a caller's context goes through that context's gate: the
// hand-over happens under the gate's lock, and the context's shutdown (which comes before any of
// its parts is destroyed) closes the gate under the same lock. So a thread never touches a context
// that is being destroyed, however soon the caller ends once it has its value.
class CallerGate : public boost::asio::execution_context::service {
  public:
    static inline boost::asio::execution_context::id id;

    explicit CallerGate(boost::asio::execution_context& context)
        : boost::asio::execution_context::service(context), state_(std::make_shared<State>()) {}

    struct State {
        std::mutex mutex;
        bool closed = false;
    };
    // The gate of the context `executor` belongs to (made on first use, on the caller's thread).
    template <class Executor>
    static std::shared_ptr<State> of(const Executor& executor) {
        auto& context = boost::asio::query(executor, boost::asio::execution::context);
        return boost::asio::use_service<CallerGate>(context).state_;
    }

  private:
    void shutdown() override {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }

    std::shared_ptr<State> state_;
};

class OwnLoopStream : public std::enable_shared_from_this<OwnLoopStream> {
  public:
    // Resolves, connects and (for TLS) shakes hands on the caller's executor, where every wait
    // ends when the caller is cancelled (kind Errc::cancelled); then starts the stream's thread.
    // Failures: "Could not find <host>: <reason>", "Could not connect to <host>:<port>: <reason>"
    // (kind Errc::refused when refused, else Errc::network), "The TLS handshake with <name>
    // failed: <reason>" (Errc::crypto; the certificate check's own text when that was it).
    static boost::asio::awaitable<Result<std::shared_ptr<OwnLoopStream>>> connect(OwnLoopTarget target);

    // Stops the stream and waits for its thread (or lets it end by itself when this runs there).
    ~OwnLoopStream();
    OwnLoopStream(const OwnLoopStream&) = delete;
    OwnLoopStream& operator=(const OwnLoopStream&) = delete;

    // The stream's own loop.
    boost::asio::any_io_executor executor() const;
    // True on the stream's own thread, where reads and writes may be called.
    bool on_own_thread() const;

    // Blocking, on the stream's own thread only. Writes every byte of `bytes`.
    // Failures: kind Errc::cancelled once stopped, else Errc::network with the system's or TLS's
    // reason as the message.
    Status write_all(std::string_view bytes);
    // Waits for bytes and reads what has arrived (at least one byte); 0 once the peer has closed
    // its side. Failures as for write_all.
    Result<std::size_t> read_some(std::span<char> into);
    // read_some() that gives up at `deadline` (kind Errc::timeout) also inside a TLS record that
    // arrives in pieces, where a plain read would wait for the record's last byte.
    Result<std::size_t> read_some(std::span<char> into, std::chrono::steady_clock::time_point deadline);
    // Waits until a read would not block (bytes, the peer's close or a stop) or `deadline` has
    // passed (kind Errc::timeout). Failures as for write_all.
    Status wait_readable(std::chrono::steady_clock::time_point deadline);
    // Without waiting, from any thread: true when the socket has something to read now (bytes, the
    // peer's close) or the stream was stopped. Bytes TLS already took in are not seen.
    bool readable_now() const;
    // TLS: true when the server asked for a certificate of the client during the handshake (none
    // is sent; a server that demands one then ends the connection).
    bool certificate_requested() const;

    // From any thread: a read or write blocked on the socket returns at once, and every later
    // one fails, with kind Errc::cancelled. The socket stays open until the stream goes.
    void stop() noexcept;
    bool stopped() const noexcept;

    // Runs `work` (which returns a value) on the stream's thread and resumes the caller on its own
    // executor with the value; on the stream's thread itself it runs at once. Work handed over
    // runs one piece after another, in order. A cancellation of the caller stops the stream, so
    // that work blocked on a silent peer returns.
    template <class Work>
    boost::asio::awaitable<std::invoke_result_t<Work&>> run(Work work);

    // Runs the task `task` (a coroutine whose reads and writes are this stream's) on the stream's
    // loop and resumes the caller on its own executor with its value: a task of many requests
    // crosses between threads once, not twice per request. On the stream's thread it is awaited
    // in place. A cancellation of the caller stops the stream, as for run().
    template <class T>
    boost::asio::awaitable<T> run_task(boost::asio::awaitable<T> task);

    struct Shared;

    // Only connect() makes a stream (the key is private to it).
    class Key {
        friend class OwnLoopStream;
        Key() = default;
    };
    OwnLoopStream(Key key, std::shared_ptr<Shared> shared);

  private:
    // One read: the bytes read (0 once the peer has closed), or none when it would have to wait
    // (TLS wants more of its record, or the socket's receive time-out passed).
    Result<std::optional<std::size_t>> read_once(std::span<char> into);
    // Calls `start(finish)` on the stream's thread, where `finish(thrown, value)` (called once, on
    // that thread, at once or later) resumes the caller with the value or the exception.
    template <class T, class Start>
    boost::asio::awaitable<T> hand_over(Start start);
    // A task's value as an optional, which the spawn's completion can hold before there is one.
    template <class T>
    static boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> task) {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    }

    // The stopper a caller's cancellation slot holds while its work is queued or running.
    struct Stopper {
        std::shared_ptr<Shared> shared;
        void operator()(boost::asio::cancellation_type) const noexcept;
    };

    std::shared_ptr<Shared> shared_;
};

template <class T, class Start>
boost::asio::awaitable<T> OwnLoopStream::hand_over(Start start) {
    namespace asio = boost::asio;
    auto initiate = [self = shared_from_this(), &start](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.template emplace<Stopper>(Stopper{self->shared_});
        auto back = asio::make_work_guard(asio::get_associated_executor(handler));
        auto gate = CallerGate::of(back.get_executor());
        auto finish = [handler = std::move(handler), back = std::move(back), gate = std::move(gate)](
                          std::exception_ptr thrown, std::optional<T> value) mutable {
            // Handed over under the caller's gate: the caller may resume at once, finish and end
            // its context, whose shutdown waits for the gate.
            const std::lock_guard lock(gate->mutex);
            if (gate->closed) {
                // The caller's context has shut down (the process is ending with this request
                // still out): its completion and the hold on it cannot be destroyed without
                // touching what that context owned, so they are left as they are.
                using Completion = decltype(handler);
                using Hold = decltype(back);
                struct Leftover {
                    Completion completion;
                    Hold hold;
                };
                static_cast<void>(
                    std::make_unique<Leftover>(Leftover{std::move(handler), std::move(back)}).release());
                return;
            }
            auto caller = back.get_executor();
            asio::post(caller, [handler = std::move(handler), thrown, value = std::move(value)]() mutable {
                asio::get_associated_cancellation_slot(handler).clear();
                std::move(handler)(thrown, std::move(value));
            });
            back.reset();
        };
        // The work may run and the caller resume (and let go of the stream) before post returns;
        // the stream's loop stays alive here until then.
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): `self` may go with the caller's frame
        const std::shared_ptr<OwnLoopStream> keep = self;
        asio::post(keep->executor(), [self, start = std::move(start), finish = std::move(finish)]() mutable {
            start(self, std::move(finish));
        });
    };
    std::optional<T> value = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                           void(std::exception_ptr, std::optional<T>)>(
        std::move(initiate), asio::use_awaitable);
    co_return std::move(*value);
}

template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> OwnLoopStream::run(Work work) {
    using T = std::invoke_result_t<Work&>;
    if (on_own_thread()) co_return work();
    auto start = [work = std::move(work)](const std::shared_ptr<OwnLoopStream>& /*self*/,
                                          auto finish) mutable {
        // An exception of the work (memory running out) goes to the caller, not the loop.
        std::exception_ptr thrown;
        std::optional<T> value;
        try {
            value.emplace(work());
        } catch (...) {
            thrown = std::current_exception();
        }
        finish(thrown, std::move(value));
    };
    T value = co_await hand_over<T>(std::move(start));
    co_return value;
}

template <class T>
boost::asio::awaitable<T> OwnLoopStream::run_task(boost::asio::awaitable<T> task) {
    namespace asio = boost::asio;
    if (on_own_thread()) {
        T value = co_await std::move(task);
        co_return value;
    }
    auto start = [task = std::move(task)](const std::shared_ptr<OwnLoopStream>& self, auto finish) mutable {
        // The completion holds the stream, so the loop outlives the task on it.
        auto done = [self, finish = std::move(finish)](std::exception_ptr thrown,
                                                       std::optional<T> value) mutable {
            finish(thrown, std::move(value));
        };
        asio::co_spawn(self->executor(), optional_of(std::move(task)), std::move(done));
    };
    T value = co_await hand_over<T>(std::move(start));
    co_return value;
}

}  // namespace quorv::net
