// Remote vault databases: the `DbDatabase`/`DbConnection` of a vault kept in the cloud database
// service, every statement sent when it runs (no local replica), and the connector the vault
// store uses to open them.
#pragma once

#include <memory>
#include <string>

#include "core/result.hpp"
#include "vault/db.hpp"
#include "vault/manager.hpp"

namespace quorv::vault::sync {

struct RemoteOptions {
    // Certificates (PEM) trusted beside the compiled-in roots; tests hand in their throwaway CA
    // here through the start-up options. Empty in normal use.
    std::string extra_roots_pem;
};

// Opens a remote vault's database from its sync address and token. No network contact: the first
// statement is the first request. Failures: "Sync error: TLS setup failed: {}",
// "Sync error: Failed to connect to Turso: {}". The token is never logged.
Result<std::shared_ptr<DbDatabase>> open_remote_database(const std::string& sync_url,
                                                         const std::string& sync_token,
                                                         const RemoteOptions& options = {});

// The vault store's remote connector over open_remote_database.
VaultManager::RemoteConnector remote_connector(RemoteOptions options = {});

}  // namespace quorv::vault::sync
