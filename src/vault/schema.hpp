// The one fixed schema of every vault database (four tables, three indexes) and the step that
// applies it to a new database. There is no migration: a database is never altered after creation.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "core/result.hpp"
#include "vault/db.hpp"

namespace quorv::vault {

// The schema text, 1966 bytes.
extern const std::string_view kVaultSchema;

// Runs the whole schema as one batch, without a transaction, time limit or retry. Applying it to a
// database that has the tables already changes nothing.
boost::asio::awaitable<Status> apply_vault_schema(DbConnection& connection);

}  // namespace quorv::vault
