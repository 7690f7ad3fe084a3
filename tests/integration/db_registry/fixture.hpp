// What every case of the database registry tests shares: the peers (each started once for the
// program, on first use), the dispatcher over an unlocked vault with the Databases switch on, and
// short helpers for the connection records and the commands.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "peers/mariadb.hpp"
#include "peers/postgres.hpp"
#include "peers/sshd.hpp"
#include "peers/tds_script_server.hpp"
#include "support.hpp"

namespace db_registry_test {

using namespace quorv;
using namespace std::chrono_literals;
namespace json = boost::json;

inline constexpr auto kGiveUp = 60s;
inline constexpr const char* kSwitchOff =
    "Databases is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

class Peers : public ::testing::Environment {
  public:
    void TearDown() override;
    static testpeers::PostgresServer& postgres();
    static testpeers::PostgresServer& postgres_without_tls();
    static testpeers::Mariadb& mariadb();
    static testpeers::TdsScriptServer& tds();
    static testpeers::Sshd& sshd();
};

// A JSON text for a field value.
std::string quoted(const std::string& text);

class DbRegistryTest : public sessions::testing::SessionCommands {
  public:
    DbRegistryTest();
    // Closes whatever a case left open while the runtime still runs (turning the switch off).
    void TearDown() override;

    void switch_databases(bool on);
    // A PostgreSQL record for the shared server (`fields` are more JSON members, each with a
    // leading comma).
    static std::string pg_record(const std::string& id, std::uint16_t port, const std::string& fields = "");
    static std::string mariadb_record(const std::string& id, const std::string& fields = "");
    static std::string mssql_record(const std::string& id, const std::string& fields = "");
    static std::string sqlite_record(const std::string& id, const std::string& path,
                                     const std::string& fields = "");

    // db_connect with the record as its `connection` argument.
    json::value connect(const std::string& id, const std::string& record);
    std::string connect_refused(const std::string& id, const std::string& record);
    // Saves the record (keeping the password), the way the editor does.
    void save(const std::string& record);

    static std::string execute_args(const std::string& id, const std::string& database,
                                    const std::string& owner, const std::string& script,
                                    bool confirmed = false, const std::string& more = "");
    json::value execute(const std::string& id, const std::string& database, const std::string& owner,
                        const std::string& script, bool confirmed = false, const std::string& more = "");
    // db_execute sent without waiting for its answer.
    std::future<test::Answer> execute_later(const std::string& id, const std::string& database,
                                            const std::string& owner, const std::string& script);
    static std::string session_args(const std::string& id, const std::string& database,
                                    const std::string& owner);
    // The first cell of the first row of the first result of a "done" reply; a failure of the case
    // naming the answer when it has none.
    static std::string first_cell(const json::value& done);

    // Sets the pool settings that databases opened from now on get.
    void set_acquire_timeout(std::chrono::steady_clock::duration timeout);
    // Answers every SSH host key question with yes.
    void accept_host_keys();

    // Waits (bounded) until `probe` is true.
    static bool eventually(const std::function<bool()>& probe);
};

}  // namespace db_registry_test
