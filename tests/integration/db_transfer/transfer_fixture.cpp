/*
 * Gives the tests blocking access to registry sessions and to the files they compare. `on_session`
 * finds the open database under the registry lock, opens the session for a database and owner,
 * locks it and runs the caller's coroutine to its end. The `sql_mode` helpers use the MariaDB
 * peer's admin access instead of a session.
 */
#include "transfer_fixture.hpp"

#include <fstream>
#include <iterator>

#include "db/registry/sessions.hpp"
#include "db/store/store.hpp"

namespace db_registry_test {

namespace asio = boost::asio;

std::filesystem::path TransferTest::connect_sqlite(const std::string& id, const std::string& name) {
    std::filesystem::path path = file(name);
    // Creates the file empty, which SQLite accepts as a new database.
    std::ofstream(path).flush();
    connect(id, sqlite_record(id, path.string()));
    return path;
}

std::string TransferTest::read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace and newlines; a file that cannot be opened reads as
    // an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TransferTest::expected(const std::string& name) {
    return read_file(std::filesystem::path(QUORV_EXPECTED_EXPORTS) / name);
}

std::string TransferTest::cell(const std::string& id, const std::string& database, const std::string& sql) {
    return first_cell(execute(id, database, "tab", sql));
}

void TransferTest::on_session(const std::string& id, const std::string& database, const std::string& owner,
                              const std::function<asio::awaitable<void>(quorv::db::SqlConn&)>& body) {
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        std::shared_ptr<quorv::db::OpenDatabase> entry;
        {
            auto open = co_await state->slot<quorv::db::DatabaseSlot>().state.lock();
            auto found = quorv::db::lookup_sql_database(open->open, id);
            // Failures are thrown because gtest's ASSERT macros use a plain `return`, which a
            // coroutine does not allow.
            if (!found) throw std::runtime_error(found.message());
            // The shared pointer keeps the entry alive once the registry lock is released, so
            // opening the session does not hold that lock.
            entry = *found;
        }
        auto session = co_await quorv::db::open_sql_connection(*entry, database, owner);
        if (!session) throw std::runtime_error(session.message());
        auto conn = co_await (*session)->conn.lock();
        co_await body(**conn);
    }());
}

std::string TransferTest::global_sql_mode() {
    std::string out = Peers::mariadb().admin("SELECT @@GLOBAL.sql_mode");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Keeps only the last line: `x\nA,B\n` gives `A,B`.
    const auto at = out.rfind('\n');
    return at == std::string::npos ? out : out.substr(at + 1);
}

void TransferTest::set_global_sql_mode(const std::string& mode) {
    Peers::mariadb().admin("SET GLOBAL sql_mode = '" + mode + "'");
}

}  // namespace db_registry_test
