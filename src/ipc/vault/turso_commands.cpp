#include "ipc/vault/turso_commands.hpp"

#include <memory>

#include "ipc/vault/support.hpp"
#include "logging/log.hpp"
#include "vault/turso_api/client.hpp"

namespace quorv::ipc::vault_cmd {

namespace {

using vault::turso_api::PlatformClient;

// The state's client, or one with the built-in addresses; kept alive across the call.
std::shared_ptr<const PlatformClient> platform_client(const state::AppState& state) {
    if (state.turso_platform) return state.turso_platform;
    return std::make_shared<const PlatformClient>();
}

// A failed call leaves one error event whose field holds the sentence it answers.
template <class T>
Result<T> logged(Result<T> result) {
    if (!result) QLOG_ERROR(vault_support::kVaultTarget, "").field("error", result.message());
    return result;
}

}  // namespace

Task<vault::turso_api::TursoDatabase> turso_create_database(state::AppState& state, VaultState& vault,
                                                            DatabaseArgs& args) {
    const auto client = platform_client(state);
    co_return logged(co_await client->create_database(vault.manager, std::move(args.db_name)));
}

Task<std::string> turso_create_database_token(state::AppState& state, VaultState& vault, DatabaseArgs& args) {
    const auto client = platform_client(state);
    co_return logged(co_await client->create_database_token(vault.manager, std::move(args.db_name)));
}

}  // namespace quorv::ipc::vault_cmd
