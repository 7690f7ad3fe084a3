// The libssh side of one channel; touched on the session's strand only (but for `handed_back`).
#pragma once

#include <atomic>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/async_mutex.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {

// What the server sent on a channel, in its order. Output stays in libssh's buffers until a
// reader wants it; an arrival only says up to which byte of its stream it reaches.
struct Arrival {
    ChannelMessage::Kind kind = ChannelMessage::Kind::Data;
    std::uint64_t upto = 0;    // Data, ExtendedData: the stream's byte count at the arrival's end
    std::uint32_t status = 0;  // ExitStatus
    std::string signal;        // ExitSignal
};

struct ChannelState {
    explicit ChannelState(ssh_channel c);
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    std::optional<int> exit_status;
    bool exit_signal = false;    // the server said which signal ended the command
    bool closed = false;         // released by this side
    bool remote_closed = false;  // the server closed the channel
    // Released before its exit status has come, the channel's command is sent TERM first.
    std::atomic<bool> end_command_on_release{false};

    // Arrivals not yet given out, oldest first; counts per stream (0 stdout, 1 stderr) of the
    // bytes that arrived, of those taken out of libssh and of those given to readers.
    std::deque<Arrival> arrivals;
    std::array<std::uint64_t, 2> arrived{};
    std::array<std::uint64_t, 2> taken{};
    std::array<std::uint64_t, 2> delivered{};

    // Output taken out of libssh and not yet given out, per stream: `held[lane]` from
    // `held_from[lane]` on. libssh 0.10 opens the channel's window to its full size after every
    // read that leaves it below half, whatever it still buffers, so reading less than all it holds
    // would let a slow reader's backlog grow without end. Everything it holds is taken at once,
    // and only when nothing taken is left: what the channel holds stays within about two windows.
    std::array<std::string, 2> held;
    std::array<std::size_t, 2> held_from{};
    std::uint64_t held_bytes(std::size_t lane) const { return taken[lane] - delivered[lane]; }
    // libssh lost the channel's output (see take_buffered): the channel has ended.
    bool dropped = false;

    // A message taken from libssh for a waiter that was cancelled before it got it: the next
    // wait gives it first. Guarded by its mutex (the cancelled waiter runs off the strand).
    std::mutex handed_back_mutex;
    std::optional<ChannelMessage> handed_back;

    // libssh keeps one request per channel in flight; requests wait here for their turn.
    runtime::AsyncMutex requests;
    // A request was given up at its deadline before its answer came: libssh still waits for that
    // answer, so no other request can go out on the channel.
    bool request_given_up = false;
};

// Makes a channel state with the channel's callbacks installed. On the strand only.
std::shared_ptr<ChannelState> make_channel_state(SessionCore& core);
// The same for a channel libssh has already opened (one the server opened and we accepted).
std::shared_ptr<ChannelState> adopt_channel_state(SessionCore& core, ssh_channel channel);

inline constexpr std::string_view kOutputDropped =
    "The SSH library dropped the channel's output (its buffer limit was reached); the channel was ended.";

// Takes everything libssh holds for the channel (both streams) into `held`; false when a read
// failed (the session is broken). On the strand only.
bool take_buffered(SessionCore& core, ChannelState& st);
// Gives up to `max_bytes` of what was taken of `lane` (none when nothing is held).
std::string give_held(ChannelState& st, std::size_t lane, std::size_t max_bytes);
// Takes everything libssh holds for the channel, as take_buffered does, into `buffer` instead: the
// ordinary data (after what was taken before and not given out yet) is given out at once, the
// extended data passed over. nullopt when a read failed (the session is broken). On the strand only.
std::optional<std::span<const char>> take_data_into(SessionCore& core, ChannelState& st, DataBuffer& buffer);

namespace detail {

// Passes the caller's cancellation on to a task on the session's strand. co_spawn's own
// forwarding across executors hands the strand a pointer into its completion handler, which is
// gone when the task finishes first (Boost 1.81); here the signal is emitted on the strand and
// every emission in flight keeps it alive.
class StrandCancellation {
  public:
    StrandCancellation(boost::asio::cancellation_state caller, const SessionCore::Strand& strand)
        : caller_(caller.slot()), signal_(std::make_shared<boost::asio::cancellation_signal>()) {
        if (!caller_.is_connected()) return;
        caller_.assign([signal = signal_, strand](boost::asio::cancellation_type type) {
            boost::asio::post(strand, [signal, type] { signal->emit(type); });
        });
    }
    ~StrandCancellation() {
        if (caller_.is_connected()) caller_.clear();
    }
    StrandCancellation(const StrandCancellation&) = delete;
    StrandCancellation& operator=(const StrandCancellation&) = delete;

    boost::asio::cancellation_slot slot() const { return signal_->slot(); }

  private:
    boost::asio::cancellation_slot caller_;
    std::shared_ptr<boost::asio::cancellation_signal> signal_;
};

}  // namespace detail

namespace detail {

// Starts `work` on the strand and hands its outcome to `handler` on the handler's own executor.
// co_spawn's own completion to a caller on another context resumes the caller first and only then
// lets go of the work it counts on the caller's context (from the strand's thread): a caller whose
// context is torn down as soon as it has its answer (a runtime that serves the commands, stopped
// while the connection lives on) would be touched after it is gone. Here the strand's side counts
// work on the strand alone, and its last touch of the caller's context is the post that resumes it.
template <class Value, class Handler>
void spawn_on_strand(const SessionCore::Strand& strand, const boost::asio::cancellation_slot& slot,
                     boost::asio::awaitable<Value> work, Handler handler) {
    auto complete = [handler = std::move(handler)](std::exception_ptr error, Value value) mutable {
        auto executor = boost::asio::get_associated_executor(handler);
        boost::asio::post(executor,
                          [handler = std::move(handler), error, value = std::move(value)]() mutable {
                              std::move(handler)(error, std::move(value));
                          });
    };
    boost::asio::co_spawn(strand, std::move(work),
                          boost::asio::bind_cancellation_slot(slot, std::move(complete)));
}

template <class Handler>
void spawn_on_strand(const SessionCore::Strand& strand, const boost::asio::cancellation_slot& slot,
                     boost::asio::awaitable<void> work, Handler handler) {
    auto complete = [handler = std::move(handler)](std::exception_ptr error) mutable {
        auto executor = boost::asio::get_associated_executor(handler);
        boost::asio::post(executor,
                          [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
    };
    boost::asio::co_spawn(strand, std::move(work),
                          boost::asio::bind_cancellation_slot(slot, std::move(complete)));
}

}  // namespace detail

// Runs `task` on the session's strand and gives its result to the caller. The caller's
// cancellation reaches the task. The caller may run on another context than the session's.
template <class T>
boost::asio::awaitable<T> on_strand(const std::shared_ptr<SessionCore>& core,
                                    boost::asio::awaitable<T> task) {
    // co_spawn's result must be default-constructible; Result<T> is not.
    auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(t));
    };
    detail::StrandCancellation cancellation(co_await boost::asio::this_coro::cancellation_state,
                                            core->strand());
    auto start = [strand = core->strand(), slot = cancellation.slot()](
                     auto handler, boost::asio::awaitable<std::optional<T>> work) {
        detail::spawn_on_strand(strand, slot, std::move(work), std::move(handler));
    };
    auto work = wrapped(std::move(task));
    auto result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                       void(std::exception_ptr, std::optional<T>)>(
        std::move(start), boost::asio::use_awaitable, std::move(work));
    co_return std::move(*result);
}
inline boost::asio::awaitable<void> on_strand(const std::shared_ptr<SessionCore>& core,
                                              boost::asio::awaitable<void> task) {
    detail::StrandCancellation cancellation(co_await boost::asio::this_coro::cancellation_state,
                                            core->strand());
    auto start = [strand = core->strand(), slot = cancellation.slot()](auto handler,
                                                                       boost::asio::awaitable<void> work) {
        detail::spawn_on_strand(strand, slot, std::move(work), std::move(handler));
    };
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::exception_ptr)>(
        std::move(start), boost::asio::use_awaitable, std::move(task));
}

}  // namespace quorv::ssh::client
