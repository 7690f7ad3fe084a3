// The local vault database: a SQLite file, reached through SQLiteCpp. Every engine call runs on
// the runtime's blocking pool; a connection keeps its prepared statements for reuse.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "vault/db.hpp"

namespace quorv::vault {

// A database handle for the file at `path`. Nothing is opened until connect(), which creates the
// file when it does not exist. A connection waits at most `busy_timeout` for a lock held by
// another process before its call fails.
std::shared_ptr<DbDatabase> sqlite_database(std::filesystem::path path,
                                            std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));

}  // namespace quorv::vault
