/*
 * Works out the host and port to dial for a saved connection, and moves a fetched password into
 * it.
 */
#include "db/store/endpoint.hpp"

#include "db/engine_record.hpp"
#include "db/store/stored_form.hpp"
#include "text/utf8.hpp"

namespace quorv::db {

std::uint16_t default_port(Engine engine) noexcept {
    return engine_record(engine).default_port;
}

std::string endpoint_host(std::string_view host) {
    const std::string_view trimmed = text::trim_white_space(host);
    return trimmed.empty() ? std::string("127.0.0.1") : std::string(trimmed);
}

std::uint16_t endpoint_port(const DbConnection& connection) noexcept {
    return connection.port != 0 ? connection.port : default_port(connection.engine);
}

void take_fetched_password(DbConnection& connection, crypto::SecretBytes& fetched) {
    // The order matters: the old password is wiped before emplace replaces it, and the fetched
    // bytes are wiped after they have been copied.
    wipe_password(connection);
    connection.password.emplace(fetched.view());
    fetched.wipe();
}

}  // namespace quorv::db
