// The written forms of a saved database connection: the stored form (the payload of its vault
// record, `routeContext` never written) and the front-end form (no password, no route approval,
// `hasPassword` instead), and the wiping of the password a connection holds.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "db/connection.hpp"

namespace quorv::db {

// Reads a connection by the record reader's rules (a vault payload or a command argument), with
// its reference's `trusted` dropped (never taken from input).
Result<DbConnection> read_connection(std::string_view json);

// What input may not set: a reference's `trusted`. The command layer reads arguments itself, so
// the commands call this on the connection they are given.
void drop_input_only_flags(DbConnection& connection) noexcept;

// The stored form as compact JSON, in a buffer that wipes itself; a reference's `confirm` (input
// only) is not written.
crypto::SecretBytes stored_payload(const DbConnection& connection);

// `hasPassword` is true for a password that is present and not empty.
DbConnectionView public_connection(const DbConnection& connection);

// Overwrites the password's bytes with zeros and drops it.
void wipe_password(DbConnection& connection) noexcept;

// Wipes the password a record held, whatever path its user leaves by.
class PasswordWipe {
  public:
    explicit PasswordWipe(DbConnection& connection) noexcept : connection_(connection) {}
    ~PasswordWipe() { wipe_password(connection_); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

  private:
    DbConnection& connection_;
};

}  // namespace quorv::db
