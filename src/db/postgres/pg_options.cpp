#include "db/postgres/pg_options.hpp"

#include <chrono>

#include "db/conn/limits.hpp"

namespace quorv::db {
namespace {

const char* sslmode_of(PgTlsMode mode) {
    switch (mode) {
        case PgTlsMode::require:
            return "require";
        case PgTlsMode::disable:
            return "disable";
        case PgTlsMode::prefer:
            break;
    }
    return "prefer";
}

}  // namespace

PgParams pg_params(const PgOptions& options) {
    PgParams params;
    auto add = [&](const char* key, std::string value) {
        params.keywords.emplace_back(key);
        params.values.push_back(std::move(value));
    };
    add("host", options.host);
    add("port", std::to_string(options.port));
    add("user", options.user);
    add("dbname", options.dbname);
    add("application_name", "Quorv");
    // Statements and values travel as UTF-8 whatever the database's own encoding: the server
    // converts both ways, and refuses a character its encoding cannot hold.
    add("client_encoding", "UTF8");
    add("sslmode", sslmode_of(options.tls));
    if (options.password && !options.password->empty()) add("password", *options.password);
    // A host that vanished without a reset ends the connection (and a statement waiting on it)
    // instead of holding it for ever.
    add("keepalives", "1");
    add("keepalives_idle", std::to_string(kKeepaliveIdle.count()));
    add("keepalives_interval", std::to_string(kKeepaliveInterval.count()));
    add("keepalives_count", std::to_string(kKeepaliveCount));
    add("tcp_user_timeout",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kUnackedLimit).count()));
    return params;
}

}  // namespace quorv::db
