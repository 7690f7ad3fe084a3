/*
 * Removes a user vault through the manager, and deletes the files left beside its database only
 * once that has succeeded.
 */
#include "vault/removal.hpp"

#include <filesystem>
#include <system_error>

#include "runtime/blocking.hpp"

namespace quorv::vault {

namespace {

void remove_database_companions(const std::filesystem::path& folder, const std::string& vault_id) {
    std::error_code ec;
    // A missing companion is no error, and a failed removal does not stop the next; `ec` is never
    // read.
    for (const char* suffix : {".db-wal", ".db-shm", ".db-journal"})
        std::filesystem::remove(folder / (vault_id + suffix), ec);
}

}  // namespace

boost::asio::awaitable<Status> delete_user_vault(VaultManager& manager, const std::string& vault_id) {
    QUORV_CO_CHECK(co_await manager.remove_user_vault(vault_id));
    const std::filesystem::path folder = manager.data_dir() / "vaults";
    co_await runtime::run_blocking([&] { remove_database_companions(folder, vault_id); });
    co_return ok_status();
}

}  // namespace quorv::vault
