// The one path from a vault operation to its database: connection reuse (60 s for every vault,
// and for a remote vault only while used at least every 5 s), the 10-second limit on a remote
// call, and exactly one retry on a new connection. Times come from an injectable clock.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "runtime/clock.hpp"
#include "runtime/deadline.hpp"
#include "vault/db.hpp"
#include "vault/open_vault.hpp"

namespace quorv::vault {

inline constexpr int kRemoteTimeoutSecs = 10;

struct ConnectionPolicy {
    std::chrono::steady_clock::duration age_limit = std::chrono::seconds(60);
    std::chrono::steady_clock::duration idle_limit = std::chrono::seconds(5);
    // How long one remote call may take (the sentence always names kRemoteTimeoutSecs).
    std::chrono::steady_clock::duration remote_timeout = std::chrono::seconds(kRemoteTimeoutSecs);
};

// "Sync error: Turso did not answer within 10 seconds".
std::string remote_timeout_text();

struct AccessContext {
    const runtime::Clock* clock;
    ConnectionPolicy policy;
};

// The vault's connection, or a new one when the slot's may not be reused; a failure to open one
// is returned ("Database error: {}") and leaves the slot as it was. No log line.
boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> get_vault_connection(OpenVault& vault,
                                                                                   const AccessContext& ctx);

// Awaits one call; on a remote vault at most the policy's time limit, after which the call is
// dropped and the result is "Sync error: Turso did not answer within 10 seconds". Every wait on a
// remote database goes through here, so the manager's lock is never held across an unbounded wait.
template <class T>
boost::asio::awaitable<Result<T>> run_bounded(bool remote, const AccessContext& ctx,
                                              boost::asio::awaitable<Result<T>> call) {
    if (!remote) co_return co_await std::move(call);
    co_return co_await runtime::with_deadline(ctx.policy.remote_timeout, std::move(call),
                                              remote_timeout_text());
}

// One query (read) or statement (write) with one retry on a new connection: the first failure is
// logged at WARN ("Query failed ({}); ..." / "Statement failed ({}); ..."), the slot is flagged
// stale, and a second failure is logged at ERROR "Retry also failed: {}" and returned.
boost::asio::awaitable<Result<DbRows>> vault_conn_read(OpenVault& vault, const AccessContext& ctx,
                                                       std::string sql, DbParams params = {});
// The read above, with `use` run on the rows within the step that read them (see
// DbConnection::query_with), on whichever attempt succeeds; the number of rows.
boost::asio::awaitable<Result<std::size_t>> vault_conn_read_with(OpenVault& vault, const AccessContext& ctx,
                                                                 std::string sql, DbParams params,
                                                                 const RowsUse& use);
boost::asio::awaitable<Result<std::uint64_t>> vault_conn_write(OpenVault& vault, const AccessContext& ctx,
                                                               std::string sql, DbParams params);

}  // namespace quorv::vault
