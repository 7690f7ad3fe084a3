// Duplicate user vaults: vaults recorded more than once for the same sync target (the same
// normalised sync URL), as the front end offers to tidy them up.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <vector>

#include "vault/manager.hpp"

namespace quorv::vault {

// Groups of two or more user vaults whose sync URLs name the same target, in the order the vaults
// are recorded. A member that is listed carries its listing; one that is not (it did not open)
// is given by its recorded id, name and type, marked unavailable with "did not connect".
boost::asio::awaitable<std::vector<std::vector<VaultInfo>>> duplicate_vaults(VaultManager& manager);

}  // namespace quorv::vault
