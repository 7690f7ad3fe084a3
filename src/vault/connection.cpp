#include "vault/connection.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "vault/errors.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace {
namespace asio = boost::asio;

// Starts the call anew on each attempt, so it binds its parameters again every time.
template <class T, class Start>
asio::awaitable<Result<T>> with_retry(OpenVault& vault, const AccessContext& ctx, const char* first_failure,
                                      Start start) {
    const bool remote = vault.remote();
    auto connection = co_await get_vault_connection(vault, ctx);
    if (!connection) co_return std::move(connection).error();
    Result<T> first = co_await run_bounded<T>(remote, ctx, start(**connection));
    if (first) co_return first;
    QLOG_WARN(detail::kTarget, fmt::runtime(first_failure), first.message());
    vault.slot.invalidate();
    auto fresh = co_await get_vault_connection(vault, ctx);
    if (!fresh) co_return std::move(fresh).error();
    Result<T> second = co_await run_bounded<T>(remote, ctx, start(**fresh));
    if (!second) QLOG_ERROR(detail::kTarget, "Retry also failed: {}", second.message());
    co_return second;
}
}  // namespace

std::string remote_timeout_text() {
    return errors::sync(fmt::format("Turso did not answer within {} seconds", kRemoteTimeoutSecs)).message;
}

std::shared_ptr<DbConnection> ConnectionSlot::reuse(
    TimePoint now, std::chrono::steady_clock::duration age_limit,
    std::optional<std::chrono::steady_clock::duration> idle_limit) {
    std::lock_guard lock(mutex_);
    if (stale_ || !connection_) return nullptr;
    if (idle_limit && now - last_used_ > *idle_limit) return nullptr;
    if (now - connected_at_ > age_limit) return nullptr;
    last_used_ = now;
    return connection_;
}

void ConnectionSlot::replace(std::shared_ptr<DbConnection> connection, TimePoint now) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
    connected_at_ = now;
    last_used_ = now;
    stale_ = false;
}

void ConnectionSlot::invalidate() {
    std::lock_guard lock(mutex_);
    stale_ = true;
}

asio::awaitable<Result<std::shared_ptr<DbConnection>>> get_vault_connection(OpenVault& vault,
                                                                            const AccessContext& ctx) {
    const auto now = ctx.clock->steady_now();
    std::optional<std::chrono::steady_clock::duration> idle;
    if (vault.remote()) idle = ctx.policy.idle_limit;
    if (auto current = vault.slot.reuse(now, ctx.policy.age_limit, idle)) co_return current;
    // The slot's mutex is not held while the new connection is opened; the manager's lock keeps
    // other operations out meanwhile.
    auto fresh = co_await run_bounded(vault.remote(), ctx, vault.database->connect());
    if (!fresh) co_return std::move(fresh).error();
    vault.slot.replace(*fresh, now);
    co_return std::move(fresh).value();
}

asio::awaitable<Result<DbRows>> vault_conn_read(OpenVault& vault, const AccessContext& ctx, std::string sql,
                                                DbParams params) {
    co_return co_await with_retry<DbRows>(vault, ctx, "Query failed ({}); retrying on a new connection",
                                          [&](DbConnection& c) { return c.query(sql, params); });
}

asio::awaitable<Result<std::size_t>> vault_conn_read_with(OpenVault& vault, const AccessContext& ctx,
                                                          std::string sql, DbParams params,
                                                          const RowsUse& use) {
    co_return co_await with_retry<std::size_t>(
        vault, ctx, "Query failed ({}); retrying on a new connection",
        [&](DbConnection& c) { return c.query_with(sql, params, use); });
}

asio::awaitable<Result<std::uint64_t>> vault_conn_write(OpenVault& vault, const AccessContext& ctx,
                                                        std::string sql, DbParams params) {
    co_return co_await with_retry<std::uint64_t>(vault, ctx,
                                                 "Statement failed ({}); retrying on a new connection",
                                                 [&](DbConnection& c) { return c.execute(sql, params); });
}

}  // namespace quorv::vault
