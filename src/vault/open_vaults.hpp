// Every open vault of the store in turn, for code outside the store that copies vaults row for row
// (the full backup): each is handed over with its header and its database slot, which are read
// through vault_conn_read. Nothing here changes the store.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

#include "core/result.hpp"
#include "vault/manager.hpp"
#include "vault/open_vault.hpp"

namespace quorv::vault {

using OpenVaultReader =
    std::function<boost::asio::awaitable<Status>(const std::string& vault_id, OpenVault& open)>;

// Calls `read` on each open vault in the order of open_vault_ids(); stops at the first failure and
// returns it. The caller holds the manager's lock for the whole call.
boost::asio::awaitable<Status> read_open_vaults(VaultManager& manager, OpenVaultReader read);

}  // namespace quorv::vault
