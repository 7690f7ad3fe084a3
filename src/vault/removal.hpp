// Deleting a user vault for good: its record, its database file and the companions SQLite may
// leave beside it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "core/result.hpp"
#include "vault/manager.hpp"

namespace quorv::vault {

// Removes the user vault `vault_id` (closing it, forgetting its record, deleting its file) and then
// its "-wal", "-shm" and "-journal" companions on the blocking pool. The caller has checked that
// the id is a valid, non-internal vault id.
boost::asio::awaitable<Status> delete_user_vault(VaultManager& manager, const std::string& vault_id);

}  // namespace quorv::vault
