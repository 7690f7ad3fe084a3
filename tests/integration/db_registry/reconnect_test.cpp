// A held session that the server ends from another session: the next command's statement runs on a
// fresh connection, also when the end reaches the client only after the statement was sent; a
// statement the server may already have run is never sent again.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

std::string psql_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The socket inodes a process holds open.
std::set<std::string> socket_inodes(int pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Whether a TCP socket of the process has bytes that it has not read yet.
bool has_unread_bytes(int pid) {
    const std::set<std::string> inodes = socket_inodes(pid);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (!inodes.contains(inode)) continue;
            const std::string rx = queues.substr(queues.find(':') + 1);
            if (std::stoul(rx, nullptr, 16) > 0) return true;
        }
    }
    return false;
}

// A field of /proc/<pid>/status ("State:", "ShdPnd:"), or empty once the process has gone.
std::string status_field(int pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name)) return line.substr(name.size());
    return {};
}

bool stopped(int pid) {
    return status_field(pid, "State:").find('T') != std::string::npos;
}

// Whether `signal` waits, undelivered, for the process (kill() leaves it with the whole process).
bool pending(int pid, int signal) {
    const std::string mask = status_field(pid, "ShdPnd:");
    if (mask.empty()) return false;
    return (std::stoull(mask, nullptr, 16) >> (signal - 1) & 1U) != 0;
}

// A PostgreSQL backend held stopped with the administrator's termination waiting for it, so that
// what the client sends meanwhile is in the backend's socket, unread, when the termination takes
// effect. The backend has to be really stopped before the termination is sent: a backend that
// runs once the termination has come (the stop not yet taken effect under a busy scheduler) ends
// the session at once, and the client then rightly finds the session closed before it sends
// anything. Going out of scope lets the backend go on.
class HeldBackend {
  public:
    explicit HeldBackend(int pid) : pid_(pid) {}
    HeldBackend(const HeldBackend&) = delete;
    HeldBackend& operator=(const HeldBackend&) = delete;
    ~HeldBackend() { resume(); }

    // Stops the backend and ends its session from another one; false (with the test's failure)
    // when either did not hold.
    bool stop_then_terminate() {
        if (::kill(pid_, SIGSTOP) != 0) {
            ADD_FAILURE() << "SIGSTOP to " << pid_ << " failed";
            return false;
        }
        held_ = true;
        if (!DbRegistryTest::eventually([this] { return stopped(pid_); })) {
            ADD_FAILURE() << "backend " << pid_ << " did not stop";
            return false;
        }
        const std::string ended = psql_line(
            Peers::postgres().psql("SELECT pg_terminate_backend(" + std::to_string(pid_) + ")").output);
        EXPECT_EQ(ended, "t");
        // The termination stays pending while the backend is stopped.
        if (ended != "t" || !stopped(pid_) || !pending(pid_, SIGTERM)) {
            ADD_FAILURE() << "the termination of backend " << pid_ << " is not waiting for it";
            return false;
        }
        return true;
    }

    // Waits until bytes from the client wait unread in the stopped backend's socket, which, with
    // the backend stopped since before its session was ended, can only be what the client sent
    // to the open session.
    bool statement_arrived() const {
        return DbRegistryTest::eventually([this] { return has_unread_bytes(pid_); }) && stopped(pid_) &&
               pending(pid_, SIGTERM);
    }

    void resume() {
        if (held_) (void)::kill(pid_, SIGCONT);
        held_ = false;
    }

  private:
    int pid_;
    bool held_ = false;
};

class ReconnectCommands : public DbRegistryTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }

    static std::string rows_args(const std::string& database) {
        return R"({"id":"db","database":)" + quoted(database) +
               R"(,"schema":null,"table":"held","offset":0,"limit":10,"order":[],"filter":null})";
    }
    // The cells of a db_execute or db_table_rows answer's first result.
    static std::string rows_of(const json::value& answer) {
        if (answer.is_object() && answer.as_object().contains("results"))
            return json::serialize(answer.at("results").at(0).at("rows"));
        return json::serialize(answer.at("result").at("rows"));
    }
};

TEST_F(ReconnectCommands, ASessionEndedFromAnotherSessionIsReplacedForTheNextQueryAndPage) {
    struct Case {
        std::string engine;
        std::string reason;
        std::function<std::string()> record;
        std::string database;
        std::string pid_query;
        std::function<void(const std::string& pid)> end;
    } cases[] = {
        {"postgres", testpeers::postgres_skip_reason(),
         [] { return pg_record("db", Peers::postgres().port()); }, "postgres", "SELECT pg_backend_pid()",
         [](const std::string& pid) {
             // Waits until the session has gone.
             EXPECT_EQ(
                 psql_line(Peers::postgres().psql("SELECT pg_terminate_backend(" + pid + ", 30000)").output),
                 "t");
         }},
        {"mariadb", testpeers::mariadb_skip_reason(), [] { return mariadb_record("db"); }, "qt",
         "SELECT CONNECTION_ID()", [](const std::string& pid) { Peers::mariadb().admin("KILL " + pid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        if (!c.reason.empty()) {
            QUORV_SKIP_UNLESS_CI(c.reason);
            continue;
        }
        connect("db", c.record());
        execute("db", c.database, "tab", "DROP TABLE IF EXISTS held", true);
        execute("db", c.database, "tab", "CREATE TABLE held (n int)", true);
        execute("db", c.database, "tab", "INSERT INTO held VALUES (7)", true);
        (void)ok("db_table_rows", rows_args(c.database));

        for (const std::string owner : {"tab", "__meta__"}) {
            c.end(first_cell(execute("db", c.database, owner, c.pid_query)));
            const json::value answer = owner == "tab" ? execute("db", c.database, owner, "SELECT n FROM held")
                                                      : ok("db_table_rows", rows_args(c.database));
            if (answer.is_object() && answer.as_object().contains("error")) {
                EXPECT_EQ(json::serialize(answer.at("error")), "null") << owner;
            }
            EXPECT_EQ(rows_of(answer), R"([["7"]])") << owner;
        }
        ok("db_disconnect", R"({"id":"db"})");
    }
}

// The server ends the session after the check that the session is open and before it reads the
// statement: the backend is held stopped while the termination and the statement reach it.
TEST_F(ReconnectCommands, AStatementSentToASessionTheServerHadAlreadyEndedRunsOnAFreshConnection) {
    connect("db", pg_record("db", Peers::postgres().port()));
    execute("db", "postgres", "tab", "DROP TABLE IF EXISTS held", true);
    execute("db", "postgres", "tab", "CREATE TABLE held (n int)", true);
    execute("db", "postgres", "tab", "INSERT INTO held VALUES (7)", true);
    (void)ok("db_table_rows", rows_args("postgres"));

    struct Case {
        std::string owner;
        std::string command;
        std::string args;
    } cases[] = {
        {"tab", "db_execute", execute_args("db", "postgres", "tab", "SELECT n FROM held")},
        {"__meta__", "db_table_rows", rows_args("postgres")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const int pid = std::stoi(first_cell(execute("db", "postgres", c.owner, "SELECT pg_backend_pid()")));
        HeldBackend backend(pid);
        ASSERT_TRUE(backend.stop_then_terminate());
        auto outcome = shell->invoke(c.command, c.args);
        ASSERT_TRUE(outcome.found);
        const bool arrived = backend.statement_arrived();
        backend.resume();
        ASSERT_TRUE(arrived);
        ASSERT_EQ(outcome.answer.wait_for(kGiveUp), std::future_status::ready);
        const test::Answer answer = outcome.answer.get();
        ASSERT_TRUE(answer.resolved) << answer.json;
        const json::value value = json::parse(answer.json);
        if (value.as_object().contains("error")) {
            EXPECT_EQ(json::serialize(value.at("error")), "null");
        }
        EXPECT_EQ(rows_of(value), R"([["7"]])");
        EXPECT_NE(first_cell(execute("db", "postgres", c.owner, "SELECT pg_backend_pid()")),
                  std::to_string(pid));
    }
    ok("db_disconnect", R"({"id":"db"})");
}

// A write that the server ends in its middle after it had committed part of its work: the error is
// the user's answer, and the work is not done twice.
TEST_F(ReconnectCommands, AWriteWhoseSessionEndsWhileItRunsIsNotSentAgain) {
    connect("db", pg_record("db", Peers::postgres().port()));
    execute("db", "postgres", "tab", "DROP TABLE IF EXISTS held", true);
    execute("db", "postgres", "tab", "CREATE TABLE held (n int)", true);
    execute("db", "postgres", "tab",
            "CREATE OR REPLACE PROCEDURE add_then_end() LANGUAGE plpgsql AS $$ BEGIN "
            "INSERT INTO held VALUES (8); COMMIT; PERFORM pg_terminate_backend(pg_backend_pid()); "
            "PERFORM pg_sleep(30); END $$",
            true);

    const json::value ended = execute("db", "postgres", "tab", "CALL add_then_end()", true);
    EXPECT_NE(json::serialize(ended.at("error")).find("terminating connection"), std::string::npos) << ended;
    EXPECT_EQ(first_cell(execute("db", "postgres", "other", "SELECT count(*) FROM held")), "1");
    // The tab's next statement runs on a fresh connection.
    EXPECT_EQ(first_cell(execute("db", "postgres", "tab", "SELECT count(*) FROM held")), "1");

    // An INSERT that meets the same end as its first answer (here the session was ended before
    // the server read it, which the client cannot tell from an end in its middle) is not sent
    // again either.
    const int pid = std::stoi(first_cell(execute("db", "postgres", "tab", "SELECT pg_backend_pid()")));
    HeldBackend backend(pid);
    ASSERT_TRUE(backend.stop_then_terminate());
    auto insert = execute_later("db", "postgres", "tab", "INSERT INTO held VALUES (9)");
    const bool arrived = backend.statement_arrived();
    backend.resume();
    ASSERT_TRUE(arrived);
    ASSERT_EQ(insert.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer answer = insert.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    // Resumed, the backend mostly ends first; on a loaded machine it may read the INSERT before it
    // handles the termination, and then runs it. Either way the answer says what the server did,
    // and the row is there once at most.
    const std::string inserted =
        first_cell(execute("db", "postgres", "tab", "SELECT count(*) FROM held WHERE n = 9"));
    if (answer.json.find("terminating connection") != std::string::npos) {
        EXPECT_EQ(inserted, "0") << answer.json;
    } else {
        EXPECT_NE(answer.json.find(R"("status":"done")"), std::string::npos) << answer.json;
        EXPECT_NE(answer.json.find(R"("rowsAffected":1)"), std::string::npos) << answer.json;
        EXPECT_EQ(inserted, "1") << answer.json;
    }
    ok("db_disconnect", R"({"id":"db"})");
}

}  // namespace
}  // namespace db_registry_test
