#include "db/postgres/pg_options.hpp"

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
    add("sslmode", sslmode_of(options.tls));
    if (options.password && !options.password->empty()) add("password", *options.password);
    return params;
}

}  // namespace quorv::db
