/*
 * Starts the servers the cases talk to, each on first use, and gives the cases their way to drive
 * the commands. A record builder makes the JSON of a connection, connect sends it, execute or
 * execute_later runs a script on it, and first_cell reads the answer. The servers are shared by
 * the whole run and stopped after the last case, so what one case leaves on them is seen by the
 * next. The databases switch is turned on for each case before its SetUp and off in TearDown.
 */
#include "fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <thread>

#include "db/store/store.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"

namespace db_registry_test {

namespace asio = boost::asio;

namespace {

// Null until the accessor of the same server is first called. Nothing locks them, so the accessors
// belong on the test's own thread.
std::unique_ptr<testpeers::PostgresServer> g_postgres;
std::unique_ptr<testpeers::PostgresServer> g_postgres_plain;
std::unique_ptr<testpeers::Mariadb> g_mariadb;
std::unique_ptr<testpeers::TdsScriptServer> g_tds;
std::unique_ptr<testpeers::Sshd> g_sshd;

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which must not be deleted here; the variable exists
// only to make the call happen.
const auto* const kPeers = ::testing::AddGlobalTestEnvironment(new Peers);

}  // namespace

// Called once after all cases. Resetting a null pointer does nothing, so servers that were never
// started need no check.
void Peers::TearDown() {
    g_sshd.reset();
    g_tds.reset();
    g_mariadb.reset();
    g_postgres_plain.reset();
    g_postgres.reset();
}

// The reference stays valid until Peers::TearDown; the same server is handed to every caller.
testpeers::PostgresServer& Peers::postgres() {
    if (!g_postgres) g_postgres = testpeers::PostgresServer::start();
    return *g_postgres;
}

// A second server beside the one above, so a case can use both at once.
testpeers::PostgresServer& Peers::postgres_without_tls() {
    if (!g_postgres_plain) g_postgres_plain = testpeers::PostgresServer::start({.ssl = false});
    return *g_postgres_plain;
}

testpeers::Mariadb& Peers::mariadb() {
    if (!g_mariadb) g_mariadb = testpeers::Mariadb::start({.tls = true});
    return *g_mariadb;
}

testpeers::TdsScriptServer& Peers::tds() {
    if (!g_tds) g_tds = testpeers::TdsScriptServer::start({});
    return *g_tds;
}

testpeers::Sshd& Peers::sshd() {
    if (!g_sshd) g_sshd = testpeers::Sshd::start(testpeers::SshdOptions::root_with_passwords());
    return *g_sshd;
}

// Serialising adds the surrounding quotes and the escapes: a"b becomes "a\"b". Use it for any text
// spliced into a request.
std::string quoted(const std::string& text) {
    return json::serialize(json::value(text));
}

// Done in the constructor and not in SetUp, so a derived fixture may override SetUp, and connect
// in it, without calling the base.
DbRegistryTest::DbRegistryTest() {
    switch_databases(true);
}

// A fixture that overrides TearDown has to call this one itself, or the switch stays on.
void DbRegistryTest::TearDown() {
    switch_databases(false);
}

void DbRegistryTest::switch_databases(bool on) {
    // The std::string around the first literal is needed: a literal and a char pointer cannot be
    // added.
    ok("devops_set_enabled",
       std::string(R"({"tool":"databases","enabled":)") + (on ? "true" : "false") + "}");
}

// `fields` is spliced in before the closing brace, so it must be empty or begin with a comma. If
// it holds a "password" member, the default one is left out, so the key never appears twice. The
// port is a parameter so that the record can point at another server, as the deaf one does.
std::string DbRegistryTest::pg_record(const std::string& id, std::uint16_t port, const std::string& fields) {
    return R"({"id":)" + quoted(id) + R"(,"name":"PG","engine":"postgres","host":"127.0.0.1","port":)" +
           std::to_string(port) + R"(,"username":"postgres")" +
           (fields.find("\"password\"") == std::string::npos
                ? R"(,"password":)" + quoted(testpeers::kPgPassword)
                : std::string()) +
           fields + "}";
}

// Asking for the port starts the server if it is not running yet. `fields` follows the same rules
// as in pg_record.
std::string DbRegistryTest::mariadb_record(const std::string& id, const std::string& fields) {
    return R"({"id":)" + quoted(id) + R"(,"name":"Maria","engine":"mariadb","host":"127.0.0.1","port":)" +
           std::to_string(Peers::mariadb().port()) + R"(,"username":"u")" +
           (fields.find("\"password\"") == std::string::npos
                ? R"(,"password":)" + quoted(testpeers::Mariadb::kPassword)
                : std::string()) +
           fields + "}";
}

// Unlike the two builders above, this one writes its password whatever `fields` holds, so `fields`
// should only add members that are not here yet.
std::string DbRegistryTest::mssql_record(const std::string& id, const std::string& fields) {
    return R"({"id":)" + quoted(id) + R"(,"name":"TDS","engine":"mssql","host":"127.0.0.1","port":)" +
           std::to_string(Peers::tds().port()) +
           R"(,"username":"quorv","password":"secret","tls":"disable")" + fields + "}";
}

std::string DbRegistryTest::sqlite_record(const std::string& id, const std::string& path,
                                          const std::string& fields) {
    return R"({"id":)" + quoted(id) + R"(,"name":"File","engine":"sqlite","filePath":)" + quoted(path) +
           fields + "}";
}

// The record goes in as a JSON object, not as a quoted string. The cases use one id for both the
// command and the record.
json::value DbRegistryTest::connect(const std::string& id, const std::string& record) {
    return ok("db_connect", R"({"id":)" + quoted(id) + R"(,"connection":)" + record + "}");
}

std::string DbRegistryTest::connect_refused(const std::string& id, const std::string& record) {
    return rejected("db_connect", R"({"id":)" + quoted(id) + R"(,"connection":)" + record + "}");
}

void DbRegistryTest::save(const std::string& record) {
    ok("db_save_connection", R"({"connection":)" + record + R"(,"keepPassword":true})");
}

// `more` is raw JSON placed after the last member and must begin with a comma, such as
// ,"maxRows":1000. The script is quoted, so its line ends and quotes survive.
std::string DbRegistryTest::execute_args(const std::string& id, const std::string& database,
                                         const std::string& owner, const std::string& script, bool confirmed,
                                         const std::string& more) {
    return R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) + R"(,"owner":)" + quoted(owner) +
           R"(,"script":)" + quoted(script) + R"(,"confirmed":)" + (confirmed ? "true" : "false") + more +
           "}";
}

json::value DbRegistryTest::execute(const std::string& id, const std::string& database,
                                    const std::string& owner, const std::string& script, bool confirmed,
                                    const std::string& more) {
    return ok("db_execute", execute_args(id, database, owner, script, confirmed, more));
}

// Hands back the future without waiting, so a case can cancel the statement or start another tab
// while it runs. The caller should wait with a limit before get(), which would otherwise block for
// as long as the statement does.
std::future<test::Answer> DbRegistryTest::execute_later(const std::string& id, const std::string& database,
                                                        const std::string& owner, const std::string& script) {
    auto outcome = shell->invoke("db_execute", execute_args(id, database, owner, script));
    EXPECT_TRUE(outcome.found);
    // The move is needed: a future cannot be copied, and a member of a local is not moved by
    // itself on return.
    return std::move(outcome.answer);
}

// Id, database and owner together name the session, as db_cancel needs it.
std::string DbRegistryTest::session_args(const std::string& id, const std::string& database,
                                         const std::string& owner) {
    return R"({"id":)" + quoted(id) + R"(,"database":)" + quoted(database) + R"(,"owner":)" + quoted(owner) +
           "}";
}

std::string DbRegistryTest::first_cell(const json::value& done) {
    // A refusal, a statement's error or an empty result fails the case with the whole answer, so
    // that what the system said is seen (and not an exception of the JSON reader).
    boost::system::error_code ec;
    // With an error code, a path that is not there gives a null pointer instead of an exception.
    const json::value* cell = done.find_pointer("/results/0/rows/0/0", ec);
    if (cell == nullptr || !(cell->is_null() || cell->is_string())) {
        ADD_FAILURE() << "no first cell in " << json::serialize(done);
        // ADD_FAILURE does not leave the caller's test, so a value is still returned, one that no
        // expected cell equals.
        return "<no first cell>";
    }
    // SQL NULL comes back as "<null>", which a cell holding that very text would also give.
    return cell->is_null() ? std::string("<null>") : std::string(cell->as_string());
}

void DbRegistryTest::set_acquire_timeout(std::chrono::steady_clock::duration timeout) {
    // The coroutine uses its captures by reference. That holds because the closure and the locals
    // live until block_on returns.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
        database->open.pool_settings.acquire_timeout = timeout;
    }());
}

// Call it before the connect that will meet an unknown host key, as nothing else here answers the
// prompt.
void DbRegistryTest::accept_host_keys() {
    // A plain pointer, good only as long as the state keeps this same prompter.
    prompts::TablePrompter* prompter = state->prompter.get();
    state->prompter->set_announcer([prompter](std::string_view, std::string_view event, std::string payload) {
        if (event == "ssh-hostkey-prompt") {
            // `auto` takes the id out by value; a reference would dangle, since the parsed
            // document is gone at the end of this statement.
            auto id = json::parse(payload).as_object().at("promptId").as_string();
            prompts::answer_host_key_prompt(prompter->tables(), id, true);
        }
        // Other events are reported as delivered and left unanswered.
        return ok_status();
    });
}

// The probe may run many times, so it must bear repeating. It is not interrupted, so a slow one
// can overrun kGiveUp.
bool DbRegistryTest::eventually(const std::function<bool()>& probe) {
    const auto until = std::chrono::steady_clock::now() + kGiveUp;
    while (std::chrono::steady_clock::now() < until) {
        if (probe()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look, for a condition that came true during the final sleep.
    return probe();
}

}  // namespace db_registry_test
