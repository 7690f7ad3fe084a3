// A Redis entry: opening it (its default database's client at once, so that a connection that
// cannot be opened fails the connect), the client of each database, and what detection learns of
// the server (its flavour and version, the databases holding keys).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/result.hpp"
#include "db/catalog/records.hpp"
#include "db/redis/client.hpp"
#include "db/registry/open_database.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

// The whole attempt of opening one client: TCP, TLS, login and database.
inline constexpr std::chrono::seconds kRedisConnectLimit{15};

// The entry's default database: its record's `database` as a number (0 when not one).
std::int64_t default_redis_database(const RedisDatabase& entry);

// The client of database `index`: the one kept, or a new one (kept only when it opens). "require"
// is TLS, "disable" plain, "prefer" TLS unless the server answers plain RESP (redis::Tls::prefer);
// the certificate is checked against the saved host also when the socket goes through the tunnel. Failures:
// "Timed out connecting to Redis at host:port" after kRedisConnectLimit, else the client's text (the password
// sentence for NOAUTH or WRONGPASS). A kept client whose connection has failed is replaced.
boost::asio::awaitable<Result<redis::Client>> redis_connect(RedisDatabase& entry, std::int64_t index);

// The entry of a request (tunnel, address, record) with its default database's client open.
boost::asio::awaitable<Result<std::shared_ptr<RedisDatabase>>> open_redis_database(OpenRequest request);

// Engine redis, the databases holding keys and the default one (as decimal texts), and the server:
// "Redis 7.0.15" or "Valkey 8.0.1" from INFO, the default database as its current one, no user,
// and whether the default database's connection is TLS or plain.
boost::asio::awaitable<Result<DetectResult>> detect_server(RedisDatabase& entry);

}  // namespace quorv::db
