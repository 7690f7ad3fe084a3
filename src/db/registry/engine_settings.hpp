// What each engine's driver is handed for an open database: the address, the login, the TLS mode
// and, for the pools, a factory that opens one connection. Everything not set here keeps the
// driver's default. The password stays in the entry's wiping buffer: the pools' options hold none,
// and each login gets a copy that is wiped once the driver has it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.hpp"
#include "db/mssql/mssql.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "db/pool/pool.hpp"
#include "db/postgres/pg_options.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

// prefer, require and disable of a saved connection for each driver.
PgTlsMode pg_tls_mode(TlsMode mode) noexcept;
MysqlTls mysql_tls(TlsMode mode) noexcept;
mssql::Encryption mssql_encryption(TlsMode mode) noexcept;

// The entry's host and port, the record's user, the session's database and the TLS mode, without
// a password (libpq's defaults supply the rest). The application name "Quorv" is set by the driver.
PgOptions pg_connect_options(const OpenDatabase& entry, std::string_view database);

// The entry's host and port, the record's user, the TLS mode and the database only when present
// and not empty, without a password.
MysqlOptions mysql_connect_options(const OpenDatabase& entry);

// The entry's host and port, the session's database (empty: the login's default), the record's
// user and the entry's password (the empty text when it has none) and the encryption. The caller
// wipes the password once the login is done.
mssql::ConnectSettings mssql_connect_settings(const OpenDatabase& entry, std::string_view database);

// Pool factories: each login is given `password` when it is not empty. A MySQL/MariaDB server that
// cannot be reached at the TCP level (client errors 2002 and 2003) is turned into a refusal the
// pool retries, its sentence kept.
ConnFactory pg_factory(PgOptions options, std::shared_ptr<const crypto::SecretBytes> password);
ConnFactory mysql_factory(MysqlOptions options, std::shared_ptr<const crypto::SecretBytes> password);

}  // namespace quorv::db
