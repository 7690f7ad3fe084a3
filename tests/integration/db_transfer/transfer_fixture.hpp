// What the row edit, export and import cases share: the registry fixture, a SQLite file connected
// under an id, files read back whole, the expected export files, and running a coroutine on a
// session of an open connection.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/conn/sql_conn.hpp"
#include "fixture.hpp"

namespace db_registry_test {

class TransferTest : public DbRegistryTest {
  protected:
    // A new SQLite file named `name` in the test's data folder, connected as `id`.
    std::filesystem::path connect_sqlite(const std::string& id, const std::string& name);
    std::filesystem::path file(const std::string& name) const { return home.data_dir() / name; }
    static std::string read_file(const std::filesystem::path& path);
    static std::string expected(const std::string& name);
    // The first cell of `sql` run on the tab session of `database`.
    std::string cell(const std::string& id, const std::string& database, const std::string& sql);
    // Runs `body` on the locked session (`database`, `owner`) of the open connection `id`.
    void on_session(const std::string& id, const std::string& database, const std::string& owner,
                    const std::function<boost::asio::awaitable<void>(quorv::db::SqlConn&)>& body);
    // The MariaDB server's global sql_mode, read and set as root.
    static std::string global_sql_mode();
    static void set_global_sql_mode(const std::string& mode);
};

}  // namespace db_registry_test
