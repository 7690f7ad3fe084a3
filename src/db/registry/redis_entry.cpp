/*
 * Opens the Redis clients of an entry and reports what the server behind it holds.
 * open_redis_database fills a new entry from the request and connects its default database;
 * detect_server asks redis_connect for that client again and reads the server's facts through it.
 * Clients enter and leave redis_conns in redis_connect, under that map's lock. A new client's
 * settings are built from the entry at connect time, so address, record and password must be in
 * place before the first connect.
 */
#include "db/registry/redis_entry.hpp"

#include <cctype>
#include <string>
#include <utility>

#include "core/wipe.hpp"
#include "db/redis/browse.hpp"
#include "db/redis/text.hpp"
#include "runtime/deadline.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

// The saved host without surrounding blanks (127.0.0.1 when nothing is left): the name the
// certificate must carry.
std::string certificate_name(const std::string& saved) {
    // The range [first, last) shrinks from both ends: " db.local " has 10 characters, ends with
    // first 1 and last 9, and gives the 8 of "db.local". The casts are needed because isspace is
    // undefined for a negative char.
    std::size_t first = 0;
    std::size_t last = saved.size();
    while (first < last && std::isspace(static_cast<unsigned char>(saved[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(saved[last - 1]))) --last;
    if (first == last) return "127.0.0.1";
    return saved.substr(first, last - first);
}

redis::ClientSettings client_settings(const RedisDatabase& entry, std::int64_t index) {
    redis::ClientSettings settings;
    settings.host = entry.host;
    settings.port = entry.port;
    switch (entry.conn.tls) {
        case TlsMode::disable:
            settings.tls = redis::Tls::off;
            break;
        case TlsMode::prefer:
            settings.tls = redis::Tls::prefer;
            break;
        case TlsMode::require:
            settings.tls = redis::Tls::require;
            break;
    }
    settings.tls_name = certificate_name(entry.conn.host);
    settings.database = index;
    if (!entry.conn.username.empty()) settings.username = entry.conn.username;
    // Read without a null check, so an entry's password pointer must never be null; no password is
    // an empty SecretBytes.
    if (!entry.password->empty()) settings.password = std::string(entry.password->view());
    settings.library_name = "quorv";
    settings.library_version = QUORV_VERSION;
    return settings;
}

}  // namespace

std::int64_t default_redis_database(const RedisDatabase& entry) {
    return redis::redis_database_number(entry.conn.database);
}

asio::awaitable<Result<redis::Client>> redis_connect(RedisDatabase& entry, std::int64_t index) {
    // Held until the function returns, connect included, so callers for the entry's other
    // databases wait as well.
    auto conns = co_await entry.redis_conns.lock();
    // A kept connection the server closed while it was idle (its `timeout`, a restart) is replaced
    // before a request is sent on it, as the SQL engines' are; a request is never sent again.
    if (auto found = conns->find(index); found != conns->end()) {
        if (!found->second.closed_by_server()) co_return found->second;
        conns->erase(index);
    }
    std::optional<Result<redis::Client>> opened = co_await runtime::with_deadline(
        kRedisConnectLimit, redis::Client::connect(client_settings(entry, index)));
    // A connect cut off by the limit ends as cancelled.
    if (!opened || (!*opened && opened->error().kind.general == Errc::cancelled))
        co_return make_error(Errc::timeout, "Timed out connecting to Redis at " + entry.host + ":" +
                                                std::to_string(entry.port));
    // Nothing has been stored at this point, so the next call tries a new connect.
    if (!*opened) co_return redis::redis_error(opened->error());
    (*conns)[index] = **opened;
    co_return std::move(**opened);
}

asio::awaitable<Result<std::shared_ptr<RedisDatabase>>> open_redis_database(OpenRequest request) {
    auto entry = std::make_shared<RedisDatabase>();
    entry->conn = std::move(request.conn);
    // Overwritten first, since reset() only frees the text and leaves its bytes in memory.
    if (entry->conn.password) wipe(*entry->conn.password);
    entry->conn.password.reset();
    entry->password = std::make_shared<const crypto::SecretBytes>(std::move(request.password));
    entry->tunnel = std::move(request.tunnel);
    entry->host = std::move(request.host);
    entry->port = request.port;
    // The client itself is not needed here; its copy stays in redis_conns. On failure the entry
    // goes, and the tunnel it owns with it.
    QUORV_CO_CHECK(co_await redis_connect(*entry, default_redis_database(*entry)));
    co_return entry;
}

asio::awaitable<Result<DetectResult>> detect_server(RedisDatabase& entry) {
    const std::int64_t index = default_redis_database(entry);
    QUORV_CO_TRY(redis::Client client, co_await redis_connect(entry, index));
    QUORV_CO_TRY(redis::InfoSections info, co_await redis::redis_info(client));
    QUORV_CO_TRY(auto databases, co_await redis::redis_databases(client, index));
    DetectResult detected;
    detected.engine = Engine::redis;
    for (const auto& [number, keys] : databases) {
        // The databases that hold keys, and the default one.
        if (keys > 0 || number == index) detected.databases.push_back(std::to_string(number));
    }
    detected.defaultDatabase = std::to_string(index);
    detected.server.version = redis::redis_version_text(info);
    detected.server.currentDatabase = detected.defaultDatabase;
    // Asked of the connection and not of the record, because "prefer" can end as either.
    detected.server.encryption = client.encrypted() ? Encryption::tls : Encryption::plain;
    co_return detected;
}

}  // namespace quorv::db
