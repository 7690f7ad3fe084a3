// The commands that act on the user's organization at the cloud database service: create a
// database (with its group when needed) and mint an access token for one. Both run with the vault
// locked for their whole call, requests to the service included, and store nothing.
#pragma once

#include <string>

#include "ipc/vault/commands.hpp"
#include "vault/turso_api/records.hpp"

namespace quorv::ipc::vault_cmd {

Task<vault::turso_api::TursoDatabase> turso_create_database(state::AppState& state, VaultState& vault,
                                                            DatabaseArgs& args);
Task<std::string> turso_create_database_token(state::AppState& state, VaultState& vault, DatabaseArgs& args);

}  // namespace quorv::ipc::vault_cmd
