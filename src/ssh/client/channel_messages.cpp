// A channel's messages in the order the server sent them. The channel's callbacks record each
// arrival (channel_state.hpp); output is taken from libssh only when a message is asked for and
// nothing taken is left, so a caller that stops asking holds the server through the channel's
// window, and a slow one holds it within about two windows.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <exception>

#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/channel_state.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;

namespace {

bool channel_gone(SessionCore& core, ChannelState& st) {
    if (st.channel == nullptr || st.closed || st.remote_closed || core.closed()) return true;
    return core.call([&] { return ssh_channel_is_closed(st.channel) != 0; });
}

// The next message that has arrived, if any. On the strand.
std::optional<ChannelMessage> take_ready(SessionCore& core, ChannelState& st, std::size_t max_bytes) {
    while (!st.arrivals.empty()) {
        const Arrival a = st.arrivals.front();
        if (a.kind == ChannelMessage::Kind::Eof || a.kind == ChannelMessage::Kind::ExitStatus ||
            a.kind == ChannelMessage::Kind::ExitSignal) {
            ChannelMessage m;
            m.kind = a.kind;
            m.exit_status = a.status;
            m.bytes = a.signal;
            st.arrivals.pop_front();
            return m;
        }
        const std::size_t lane = a.kind == ChannelMessage::Kind::ExtendedData ? 1 : 0;
        if (a.upto <= st.delivered[lane]) {
            st.arrivals.pop_front();
            continue;
        }
        if (st.held_bytes(lane) == 0) {
            // Nothing taken is left: take everything libssh holds (see ChannelState::held).
            if (st.channel == nullptr) break;
            if (!take_buffered(core, st) || st.held_bytes(lane) == 0) {
                // The buffered output went with a failed session.
                st.arrivals.clear();
                break;
            }
        }
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(a.upto - st.delivered[lane], max_bytes));
        ChannelMessage m;
        m.kind = a.kind;
        m.bytes = give_held(st, lane, want);
        if (a.upto <= st.delivered[lane]) st.arrivals.pop_front();
        return m;
    }
    if (channel_gone(core, st)) return ChannelMessage{};  // Gone
    return std::nullopt;
}

asio::awaitable<std::optional<ChannelMessage>> next_message_on_strand(
    std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> st,
    std::optional<std::chrono::steady_clock::duration> limit, std::size_t max_bytes,
    const std::atomic<bool>* stop) {
    // A cancelled wait ends with nullopt below rather than with an exception.
    co_await asio::this_coro::throw_if_cancelled(false);
    {
        std::lock_guard lock(st->handed_back_mutex);
        if (st->handed_back) {
            auto m = std::move(st->handed_back);
            st->handed_back.reset();
            co_return m;
        }
    }
    std::optional<asio::steady_timer> timer;
    if (limit) {
        timer.emplace(core->strand());
        timer->expires_after(*limit);
    }
    for (;;) {
        if (auto m = take_ready(*core, *st, max_bytes)) {
            core->send_queued();
            co_return m;
        }
        auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
        if (cancelled != asio::cancellation_type::none) co_return std::nullopt;
        if (stop != nullptr && stop->load()) co_return std::nullopt;
        if (!timer) {
            co_await core->wait_progress();
            continue;
        }
        if (timer->expiry() <= std::chrono::steady_clock::now()) co_return std::nullopt;
        auto progress = core->wait_progress();
        auto expiry = timer->async_wait(runtime::kUseTuple);
        co_await runtime::first_of(std::move(progress), std::move(expiry));
    }
}

// The ordinary data that has arrived, read into `buffer`; an empty span at the end of data or of the
// channel; nullopt when nothing has come yet. On the strand.
std::optional<std::span<const char>> take_data_ready(SessionCore& core, ChannelState& st,
                                                     DataBuffer& buffer) {
    using Kind = ChannelMessage::Kind;
    while (!st.arrivals.empty()) {
        const Arrival a = st.arrivals.front();
        if (a.kind == Kind::Eof) {
            st.arrivals.pop_front();
            return std::span<const char>();
        }
        const std::size_t lane = a.kind == Kind::ExtendedData ? 1 : 0;
        if (a.kind == Kind::ExitStatus || a.kind == Kind::ExitSignal || a.upto <= st.delivered[lane]) {
            st.arrivals.pop_front();
            continue;
        }
        if (st.channel == nullptr) break;
        std::optional<std::span<const char>> data = take_data_into(core, st, buffer);
        if (!data) {
            // The buffered output went with a failed session.
            st.arrivals.clear();
            break;
        }
        std::erase_if(st.arrivals, [&](const Arrival& later) {
            if (later.kind == Kind::Data) return later.upto <= st.delivered[0];
            if (later.kind == Kind::ExtendedData) return later.upto <= st.delivered[1];
            return false;
        });
        if (!data->empty()) return data;
    }
    if (channel_gone(core, st) || core.call([&] { return ssh_channel_is_eof(st.channel) != 0; }))
        return std::span<const char>();
    return std::nullopt;
}

asio::awaitable<std::span<const char>> next_data_on_strand(std::shared_ptr<SessionCore> core,
                                                           std::shared_ptr<ChannelState> st,
                                                           DataBuffer& buffer) {
    // A cancelled wait ends with an empty span below rather than with an exception.
    co_await asio::this_coro::throw_if_cancelled(false);
    {
        std::lock_guard lock(st->handed_back_mutex);
        if (st->handed_back) {
            ChannelMessage m = std::move(*st->handed_back);
            st->handed_back.reset();
            if (m.kind == ChannelMessage::Kind::Eof || m.kind == ChannelMessage::Kind::Gone)
                co_return std::span<const char>();
            if (m.kind == ChannelMessage::Kind::Data && !m.bytes.empty()) {
                std::copy(m.bytes.begin(), m.bytes.end(), buffer.room(m.bytes.size()));
                co_return buffer.bytes(m.bytes.size());
            }
        }
    }
    for (;;) {
        if (auto data = take_data_ready(*core, *st, buffer)) {
            core->send_queued();
            co_return *data;
        }
        auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
        if (cancelled != asio::cancellation_type::none) co_return std::span<const char>();
        co_await core->wait_progress();
    }
}

// For a caller already on the session's strand (the shell loop and the relays run there): waits for
// `task` here, without the hop and its frame. The wait turns the caller's throwing on cancellation
// off, so that a cancelled wait ends with what the task makes of it; it is put back after.
template <class T>
asio::awaitable<T> await_on_this_strand(asio::awaitable<T> task) {
    const bool throwing = co_await asio::this_coro::throw_if_cancelled();
    std::exception_ptr failure;
    T value{};
    try {
        value = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(throwing);
    if (failure) std::rethrow_exception(failure);
    co_return value;
}

}  // namespace

asio::awaitable<std::span<const char>> Channel::next_data(DataBuffer& buffer) {
    auto task = next_data_on_strand(core_, state_, buffer);
    if (!core_->strand().running_in_this_thread()) {
        try {
            co_return co_await on_strand(core_, std::move(task));
        } catch (const boost::system::system_error& e) {
            // Cancelled before the wait began: nothing was taken.
            if (e.code() != asio::error::operation_aborted) throw;
            co_return std::span<const char>();
        }
    }
    co_return co_await await_on_this_strand(std::move(task));
}

asio::awaitable<std::optional<ChannelMessage>> Channel::next_message(
    std::optional<std::chrono::steady_clock::duration> limit, std::size_t max_bytes,
    const std::atomic<bool>* stop) {
    auto st = state_;
    auto task = next_message_on_strand(core_, st, limit, std::max<std::size_t>(max_bytes, 1), stop);
    std::optional<ChannelMessage> message;
    if (core_->strand().running_in_this_thread()) {
        message = co_await await_on_this_strand(std::move(task));
    } else {
        try {
            message = co_await on_strand(core_, std::move(task));
        } catch (const boost::system::system_error& e) {
            // Cancelled before the wait began: nothing was taken.
            if (e.code() != asio::error::operation_aborted) throw;
            co_return std::nullopt;
        }
    }
    if (message) {
        // A waiter cancelled while the message was on its way (the other side of `||` won) never
        // sees it: keep it for the next wait.
        auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
        if (cancelled != asio::cancellation_type::none) {
            std::lock_guard lock(st->handed_back_mutex);
            st->handed_back = std::move(message);
            co_return std::nullopt;
        }
    }
    co_return message;
}

void Channel::wake_waiters() const {
    // On the strand: a waiter that looked at its flag before it was set is waiting by then.
    asio::post(core_->strand(), [core = core_] { core->wake(); });
}

std::optional<ChannelMessage> Channel::try_message(std::size_t max_bytes) {
    {
        std::lock_guard lock(state_->handed_back_mutex);
        if (state_->handed_back) {
            auto m = std::move(state_->handed_back);
            state_->handed_back.reset();
            return m;
        }
    }
    auto m = take_ready(*core_, *state_, std::max<std::size_t>(max_bytes, 1));
    if (m) core_->send_queued();
    return m;
}

}  // namespace quorv::ssh::client
