// Where a saved connection is dialled and with which password: the host with white space trimmed
// (127.0.0.1 when nothing is left), the engine's default port for a port of 0, and a password
// fetched from a password manager taking the place of the stored one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.hpp"
#include "db/connection.hpp"

namespace quorv::db {

// 5432, 3306, 3306, 0, 1433 and 6379 for postgres, mysql, mariadb, sqlite, mssql and redis.
std::uint16_t default_port(Engine engine) noexcept;

std::string endpoint_host(std::string_view host);
std::uint16_t endpoint_port(const DbConnection& connection) noexcept;

// Copies the fetched password into the connection (replacing, and wiping, the one it held) and
// wipes the fetched bytes, spare capacity included.
void take_fetched_password(DbConnection& connection, crypto::SecretBytes& fetched);

}  // namespace quorv::db
