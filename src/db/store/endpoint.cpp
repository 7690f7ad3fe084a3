#include "db/store/endpoint.hpp"

#include "db/store/stored_form.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

std::uint16_t default_port(Engine engine) noexcept {
    switch (engine) {
        case Engine::postgres:
            return 5432;
        case Engine::mysql:
        case Engine::mariadb:
            return 3306;
        case Engine::sqlite:
            return 0;
        case Engine::mssql:
            return 1433;
        case Engine::redis:
            return 6379;
    }
    return 0;
}

std::string endpoint_host(std::string_view host) {
    const std::string_view trimmed = text::trim_white_space(host);
    return trimmed.empty() ? std::string("127.0.0.1") : std::string(trimmed);
}

std::uint16_t endpoint_port(const DbConnection& connection) noexcept {
    return connection.port != 0 ? connection.port : default_port(connection.engine);
}

void take_fetched_password(DbConnection& connection, crypto::SecretBytes& fetched) {
    wipe_password(connection);
    connection.password.emplace(fetched.view());
    fetched.wipe();
}

}  // namespace quorv::db
