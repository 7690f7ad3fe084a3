// What a PostgreSQL connection is opened with: the address, the login, the database, the TLS mode
// and the application name; everything else is left to libpq's defaults (its environment
// variables and password file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::db {

// libpq's sslmode values that a saved connection can choose.
enum class PgTlsMode { prefer, require, disable };

struct PgOptions {
    std::string host;
    std::uint16_t port = 5432;
    std::string user;
    std::string dbname;
    PgTlsMode tls = PgTlsMode::prefer;
    // Sent only when present and not empty.
    std::optional<std::string> password;
};

// The keyword/value pairs for PQconnectStartParams, in order.
struct PgParams {
    std::vector<std::string> keywords;
    std::vector<std::string> values;
};
PgParams pg_params(const PgOptions& options);

}  // namespace quorv::db
