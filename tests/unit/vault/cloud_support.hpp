// A stand-in for the cloud database service in the vault tests: each address is a SQLite file of
// its own under the test's folder (real files), reached through the manager's remote connector.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "vault/manager.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {

struct CloudFiles {
    std::filesystem::path root;
    std::atomic<bool> reachable{true};

    std::filesystem::path file(const std::string& url) const { return root / (url + ".db"); }

    VaultManager::RemoteConnector connector() {
        return [this](const std::string& url, const std::string&) -> Result<std::shared_ptr<DbDatabase>> {
            if (!reachable) return make_error("Sync error: Failed to connect to Turso: connection refused");
            return sqlite_database(file(url));
        };
    }

    // One value of a statement on the database file, read directly.
    long long count(const std::string& url, const std::string& sql) const {
        if (!std::filesystem::exists(file(url))) return -1;
        SQLite::Database db(file(url).string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }
};

}  // namespace quorv::vault::testing
