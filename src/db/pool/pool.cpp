#include "db/pool/pool.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/spawn.hpp"

namespace quorv::db {

namespace asio = boost::asio;
using TimePoint = std::chrono::steady_clock::time_point;

namespace detail {

struct PoolState : std::enable_shared_from_this<PoolState> {
    struct Idle {
        std::unique_ptr<PooledConn> conn;
        TimePoint opened;
        TimePoint idle_since;
    };

    PoolState(ConnFactory f, PoolSettings s, std::shared_ptr<PoolTimer> t)
        : factory(std::move(f)),
          settings(s),
          timer(std::move(t)),
          permits(std::max<std::size_t>(s.max_connections, 1)) {}

    TimePoint now() const { return timer->clock().steady_now(); }
    bool too_old(TimePoint opened, TimePoint at) const { return at - opened >= settings.max_lifetime; }
    bool expired(const Idle& idle, TimePoint at) const {
        return too_old(idle.opened, at) || at - idle.idle_since >= settings.idle_timeout;
    }

    // Gives back the permit of a lease (or of an acquire that got no connection).
    void release_permit() {
        {
            std::lock_guard lock(mutex);
            --held;
        }
        permits.release();
        returned.notify_one();
    }

    const ConnFactory factory;
    const PoolSettings settings;
    const std::shared_ptr<PoolTimer> timer;
    // One permit per connection that may be handed out; an acquirer holds one from the moment it
    // gets its turn until its connection is back (reset, idle or closed).
    runtime::Semaphore permits;
    runtime::Notify returned;  // a permit came back (close() waits on it)
    // What the reaper shares with the pool: it holds no share of the state while it waits.
    struct ReaperLink {
        runtime::Notify wake;  // the idle list changed, or the pool stops
        runtime::Notify gone;  // the reaper has ended
        std::mutex mutex;
        bool running = false;
    };
    std::shared_ptr<ReaperLink> reaper = std::make_shared<ReaperLink>();

    mutable std::mutex mutex;
    std::deque<Idle> idle;  // the most recently returned at the back
    std::size_t held = 0;   // permits taken
    bool closed = false;
    bool stopping = false;  // the pool's owner is gone: the reaper ends
};

}  // namespace detail

namespace {

using detail::PoolState;

// A connection handed out by the pool: a SqlConn that goes back to the pool when dropped.
class PoolLease final : public SqlConn {
  public:
    PoolLease(std::shared_ptr<PoolState> state, std::unique_ptr<PooledConn> conn, TimePoint opened,
              asio::any_io_executor executor)
        : state_(std::move(state)), conn_(std::move(conn)), opened_(opened), executor_(std::move(executor)) {}
    ~PoolLease() override;
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;

    ConnKind kind() const override { return conn_->kind(); }
    asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override {
        return conn_->run(sql, sink);
    }
    asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override {
        return conn_->describe(sql);
    }
    bool usable() const override { return conn_->usable(); }
    asio::awaitable<bool> stop_statement() override { return conn_->stop_statement(); }
    StartFailure failed_before_start() const override { return conn_->failed_before_start(); }
    bool closed_by_server() override { return conn_->closed_by_server(); }
    bool no_backslash_escapes() const override { return conn_->no_backslash_escapes(); }
    std::optional<std::uint64_t> matched_rows() const override { return conn_->matched_rows(); }
    void discard() noexcept override { discarded_ = true; }

  private:
    std::shared_ptr<PoolState> state_;
    std::unique_ptr<PooledConn> conn_;
    TimePoint opened_;
    asio::any_io_executor executor_;
    bool discarded_ = false;
};

// Holds a permit until the connection is settled, whatever ends the coroutine that settles it.
struct PermitHold {
    explicit PermitHold(std::shared_ptr<PoolState> s) : state(std::move(s)) {}
    PermitHold(const PermitHold&) = delete;
    PermitHold& operator=(const PermitHold&) = delete;
    ~PermitHold() {
        if (state) state->release_permit();
    }
    std::shared_ptr<PoolState> state;
};

// Resets a returned connection and puts it back among the idle ones, or closes it (always one
// that was discarded).
asio::awaitable<void> settle(std::shared_ptr<PoolState> state, std::unique_ptr<PooledConn> conn,
                             TimePoint opened, bool discarded) {
    PermitHold hold(state);
    bool keep = !discarded && conn->usable() && !state->too_old(opened, state->now());
    {
        std::lock_guard lock(state->mutex);
        keep = keep && !state->closed;
    }
    if (keep) keep = co_await conn->reset() && conn->usable();
    if (keep) {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            keep = false;
        else
            state->idle.push_back({std::move(conn), opened, state->now()});
    }
    // A connection that is not kept is closed before its permit is given back.
    conn.reset();
    if (keep) state->reaper->wake.notify_one();
}

PoolLease::~PoolLease() {
    try {
        runtime::spawn_detached(executor_, settle(state_, std::move(conn_), opened_, discarded_));
    } catch (...) {
        // No memory for the task, or an executor that no longer runs work: the connection is
        // closed unsettled (the task's frame owned it) and its permit goes back here.
        try {
            state_->release_permit();
        } catch (...) {
            (void)0;  // a lock that cannot be taken: nothing more can be done in a destructor
        }
    }
}

// What one acquire attempt ended with; read after the race against the time-out.
struct AcquireSlot {
    bool permit = false;
    std::unique_ptr<PooledConn> conn;
    TimePoint opened{};
    std::optional<Error> error;
};

// Opens a connection. A refused TCP connection ends the attempt at once with the driver's text:
// nothing listens there, and waiting out the acquire time-out would only hide why.
asio::awaitable<void> open_new(PoolState& state, AcquireSlot& slot) {
    auto opened = co_await state.factory();
    if (!opened) {
        slot.error = std::move(opened).error();
        co_return;
    }
    slot.conn = std::move(*opened);
    slot.opened = state.now();
}

// Takes a turn, then an idle connection that still works, or a new one.
asio::awaitable<void> take(PoolState& state, AcquireSlot& slot) {
    if (!co_await state.permits.acquire()) {
        slot.error = make_error(Errc::unavailable, kPoolClosedText);
        co_return;
    }
    {
        std::lock_guard lock(state.mutex);
        ++state.held;
        slot.permit = true;
        if (state.closed) {
            slot.error = make_error(Errc::unavailable, kPoolClosedText);
            co_return;
        }
    }
    for (;;) {
        std::optional<PoolState::Idle> candidate;
        {
            std::lock_guard lock(state.mutex);
            if (state.idle.empty()) break;
            candidate.emplace(std::move(state.idle.back()));
            state.idle.pop_back();
        }
        if (state.expired(*candidate, state.now())) continue;  // closed as it goes
        // A ping that finds no answer in time (a host gone without a reset) closes that connection.
        if (state.settings.test_before_acquire &&
            !(co_await runtime::with_deadline(state.settings.ping_limit, candidate->conn->ping()))
                 .value_or(false))
            continue;
        slot.conn = std::move(candidate->conn);
        slot.opened = candidate->opened;
        co_return;
    }
    co_await open_new(state, slot);
}

// Sleeps until the earliest idle expiry and closes what expired, until the pool stops. It keeps
// only a weak reference to the pool while it waits, so a pool dropped without close() is not kept
// alive by it.
asio::awaitable<void> reap(std::weak_ptr<PoolState> weak, std::shared_ptr<PoolState::ReaperLink> link) {
    struct Gone {
        PoolState::ReaperLink& link;
        ~Gone() {
            {
                std::lock_guard lock(link.mutex);
                link.running = false;
            }
            link.gone.notify_one();
        }
    } gone{*link};
    std::shared_ptr<PoolTimer> timer;
    if (auto state = weak.lock()) timer = state->timer;
    runtime::Notify* wake = timer ? &link->wake : nullptr;
    while (wake) {
        std::optional<TimePoint> next;
        {
            auto state = weak.lock();
            if (!state) co_return;
            std::vector<std::unique_ptr<PooledConn>> expired;
            {
                std::lock_guard lock(state->mutex);
                if (state->stopping || state->closed) co_return;
                const auto now = state->now();
                std::deque<PoolState::Idle> keep;
                for (auto& idle : state->idle) {
                    if (state->expired(idle, now)) {
                        expired.push_back(std::move(idle.conn));
                        continue;
                    }
                    const auto due = std::min(idle.opened + state->settings.max_lifetime,
                                              idle.idle_since + state->settings.idle_timeout);
                    next = next ? std::min(*next, due) : due;
                    keep.push_back(std::move(idle));
                }
                state->idle = std::move(keep);
            }
        }
        if (next) {
            (void)co_await runtime::first_of(timer->wait_until(*next), wake->notified());
        } else {
            co_await wake->notified();
        }
    }
}

Error timeout_error() {
    return make_error(Errc::timeout, kPoolTimeoutText);
}

}  // namespace

ConnPool::ConnPool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}

ConnPool::~ConnPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->reaper->wake.notify_one();
}

asio::awaitable<Result<std::unique_ptr<ConnPool>>> ConnPool::create(ConnFactory factory,
                                                                    PoolSettings settings,
                                                                    std::shared_ptr<PoolTimer> timer) {
    auto state = std::make_shared<PoolState>(std::move(factory), settings, std::move(timer));
    auto pool = std::make_unique<ConnPool>(state);
    {
        // The first connection is acquired and given back at once: it waits idle for the first
        // session (its reset is a no-op for a fresh connection, but keeps one path for all).
        auto first = co_await pool->acquire();
        if (!first) co_return std::move(first).error();
    }
    {
        std::lock_guard lock(state->reaper->mutex);
        state->reaper->running = true;
    }
    runtime::spawn_detached(co_await asio::this_coro::executor,
                            reap(std::weak_ptr<PoolState>(state), state->reaper));
    co_return std::move(pool);
}

asio::awaitable<Result<std::unique_ptr<SqlConn>>> ConnPool::acquire() {
    auto& state = *state_;
    AcquireSlot slot;
    const auto deadline = state.now() + state.settings.acquire_timeout;
    const auto first = co_await runtime::first_of(take(state, slot), state.timer->wait_until(deadline));
    if (slot.conn) {
        std::unique_ptr<SqlConn> lease = std::make_unique<PoolLease>(
            state_, std::move(slot.conn), slot.opened, co_await asio::this_coro::executor);
        co_return std::move(lease);
    }
    if (slot.permit) state.release_permit();
    // Past the time-out the attempt was stopped: what it said on its way out (a driver's
    // "interrupted") is not why it failed.
    if (slot.error && first.index() == 0) co_return std::move(*slot.error);
    co_return timeout_error();
}

asio::awaitable<void> ConnPool::close() {
    std::deque<detail::PoolState::Idle> idle;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        idle = std::move(state_->idle);
        state_->idle.clear();
    }
    idle.clear();
    state_->permits.close();
    state_->reaper->wake.notify_one();
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->held == 0) break;
        }
        co_await state_->returned.notified();
    }
    // The reaper has seen the pool close (or ends at once); closing is over when it is gone.
    auto link = state_->reaper;
    for (;;) {
        {
            std::lock_guard lock(link->mutex);
            if (!link->running) co_return;
        }
        link->wake.notify_one();
        co_await link->gone.notified();
    }
}

std::size_t ConnPool::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->held + state_->idle.size();
}

std::size_t ConnPool::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle.size();
}

}  // namespace quorv::db
