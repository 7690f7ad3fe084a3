// A saved connection whose password lives in the password manager: the save keeps no password,
// db_connect fetches the entry's password with the stand-in Passbolt client and logs in to the
// real PostgreSQL server with it, the open entry holds it in its wiping buffer (its record holds
// none), and neither the vault record, the list nor any reply carries it; through a saved SSH
// session the approval signed by the save lets the same fetch and login go through the tunnel. A
// wrong password from the entry ends the connect with the server's own sentence and nothing open.
// A saved SSH session whose own login is an approved entry carries the route with the fetched
// password; one still waiting for approval asks for it and fetches nothing.
#include <boost/json/serialize.hpp>

#include "db/store/store.hpp"
#include "fixture.hpp"
#include "peers/fake_passbolt.hpp"
#include "sessions/catalog.hpp"
#include "sessions/untrusted_refs.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"
#include "text/utf8.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

constexpr const char* kEntry = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
constexpr const char* kWrongEntry = "9c2f0e4d-7a51-4b8e-a3c6-2d71f0b8e915";
constexpr const char* kWrongPassword = "not-the-Pg-password-3";
constexpr const char* kKeyPassphrase = "pb key pass 12";
constexpr const char* kSshEntry = "5d0c8a31-64e2-4f0b-9a7e-3b1c2d4e5f60";

class PasswordManagerPasswords : public DbRegistryTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        json::object scenario{
            {"passphrase", kKeyPassphrase},
            {"server", "https://pb.example.test"},
            {"private_key", std::string(text::trim_white_space(testpeers::kFakePassboltKey))},
            {"secrets", json::object{{kEntry, testpeers::kPgPassword},
                                     {kWrongEntry, kWrongPassword},
                                     {kSshEntry, testpeers::kPassword}}}};
        fake.set_scenario(scenario);
        json::object passbolt{{"server_address", "https://pb.example.test"},
                              {"cli_path", fake.program().string()},
                              {"credentials", "quorv"},
                              {"mfa_mode", "none"},
                              {"passphrase_mode", "stored"},
                              {"passphrase", kKeyPassphrase},
                              {"private_key", testpeers::kFakePassboltKey}};
        json::object config{{"enabled", true}, {"passbolt", std::move(passbolt)}};
        ok("pwmanager_save_config", json::serialize(json::object{{"config", std::move(config)}}));
    }

    // Gives a JSON fragment that starts with a comma, so it can only follow an earlier member of
    // an object. The id is put in unescaped and must hold no quote or backslash.
    static std::string ref_to(const char* entry) {
        return std::string(R"(,"passwordRef":{"provider":"passbolt","entry_id":")") + entry + R"("})";
    }
    // Looks the id up under the lock of the open databases and hands out a shared pointer, which
    // stays valid after the lock is released; it is null when nothing is open under the id. The
    // lambda may capture by reference because block_on waits for its result.
    std::shared_ptr<db::OpenDatabase> entry(const std::string& id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::shared_ptr<db::OpenDatabase>> {
            auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
            auto found = db::lookup_sql_database(open->open, id);
            co_return found ? *found : nullptr;
        }());
    }
    // Counts the recorded runs whose first argument is "get"; runs with another first argument, or
    // with none, add nothing. The count is never set back within a test, so later expectations
    // include the earlier fetches.
    std::size_t fetches() const {
        std::size_t n = 0;
        for (const auto& run : fake.runs()) n += !run.argv.empty() && run.argv[0] == "get";
        return n;
    }
    std::string databases_vault() { return internal_id(db::kDatabasesVault); }

    testpeers::FakePassbolt fake;
    // Taken at trace level so that a password in the most detailed messages is caught too. The
    // fixture only refers to the capture, so a test clears it before the part whose lines it
    // counts.
    test::LogCapture& log = test::LogCapture::get("trace");
};

TEST_F(PasswordManagerPasswords, ASavedConnectionLogsInWithTheEntrysPasswordAndKeepsItOutOfEveryRecord) {
    // SetUp has just sent the key's passphrase in the settings; clearing here limits the log
    // checks at the end to the database commands.
    log.clear();
    // A password typed beside the reference is dropped by the save.
    const std::string record =
        pg_record("pm", Peers::postgres().port(), R"(,"password":"typed, then dropped")" + ref_to(kEntry));
    const json::value saved =
        ok("db_save_connection", R"({"connection":)" + record + R"(,"keepPassword":false})");
    EXPECT_TRUE(saved.at("password").is_null());
    EXPECT_EQ(saved.at("hasPassword"), json::value(false));
    EXPECT_EQ(saved.at("passwordRef").at("entry_id"), json::value(kEntry));
    // The save only keeps the reference; the password manager is first asked at the connect.
    EXPECT_EQ(fetches(), 0u);

    // Only the id is sent, so what the connect knows of the password comes from what was saved.
    const json::value detected = ok("db_connect", R"({"id":"pm"})");
    EXPECT_EQ(detected.at("server").at("currentUser"), json::value("postgres"));
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(first_cell(execute("pm", "postgres", "tab", "SELECT current_user")), "postgres");

    auto open = entry("pm");
    // These two stop the test when they fail, because the lines below dereference both pointers.
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->password);
    EXPECT_EQ(open->password->view(), testpeers::kPgPassword);
    EXPECT_FALSE(open->conn.password.has_value());
    // Lets go of the test's share of the entry, so that it does not keep the entry and its
    // password alive past the disconnect.
    open.reset();

    const std::string stored = read_record(databases_vault(), "pm");
    const std::string listed = json::serialize(ok("db_list_connections"));
    const std::string tested =
        json::serialize(ok("db_test_connection", R"({"connection":)" + record + R"(,"keepPassword":false})"));
    // One fetch for the connect and one for the connection test make two; the query in between
    // used the open session and added none.
    EXPECT_EQ(fetches(), 2u);
    for (const std::string& text :
         {stored, listed, tested, json::serialize(detected), json::serialize(saved)}) {
        EXPECT_EQ(text.find(testpeers::kPgPassword), std::string::npos) << text;
        EXPECT_EQ(text.find("typed, then dropped"), std::string::npos) << text;
    }
    // Shows that the stored record was really read and is legible, so the searches above did not
    // pass merely on an empty text.
    EXPECT_NE(stored.find(kEntry), std::string::npos) << stored;
    EXPECT_EQ(log.count(testpeers::kPgPassword), 0u);
    EXPECT_EQ(log.count(kKeyPassphrase), 0u);
    ok("db_disconnect", R"({"id":"pm"})");
}

TEST_F(PasswordManagerPasswords, ThroughASavedSessionTheApprovedEntryLogsInThroughTheTunnel) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    accept_host_keys();
    sessions::NewSession s;
    s.name = "Bastion";
    s.host = "127.0.0.1";
    s.port = Peers::sshd().port();
    s.username = testpeers::kPasswordUser;
    s.kind = sessions::SessionKind::ssh;
    // The SSH login has its password typed in, which leaves the database's entry as the only thing
    // to fetch: hence the single fetch expected below.
    s.auth_method =
        sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
    std::string session_id;
    // The checks inside are EXPECT, as a failing ASSERT does a plain return, which a coroutine
    // does not allow. When the creation fails, session_id stays empty and the test goes on with
    // it.
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto created = co_await sessions::create_session(m, std::move(s));
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
        if (created) session_id = created->id;
    });
    // The preview's context stands for the route the user was shown. It goes back with the save as
    // routeContext, and the stored record then holds a routeApproval; the connect by id below
    // sends no context and relies on that.
    const std::string context(
        ok("db_route_preview", R"({"sessionId":")" + session_id + R"("})").at("context").as_string());
    save(pg_record("routed", Peers::postgres().port(),
                   R"(,"password":null,"route":{"kind":"session","sessionId":")" + session_id + R"("})" +
                       ref_to(kEntry) + R"(,"routeContext":)" + quoted(context)));
    EXPECT_NE(read_record(databases_vault(), "routed").find("routeApproval"), std::string::npos);

    const json::value detected = ok("db_connect", R"({"id":"routed"})");
    EXPECT_EQ(detected.at("server").at("currentUser"), json::value("postgres"));
    EXPECT_EQ(fetches(), 1u);
    auto open = entry("routed");
    ASSERT_TRUE(open);
    // The server also listens on this machine and could be reached directly, so a successful login
    // alone would not prove that the tunnel was used.
    EXPECT_TRUE(open->tunnel);
    EXPECT_EQ(open->password->view(), testpeers::kPgPassword);
    open.reset();
    EXPECT_EQ(first_cell(execute("routed", "postgres", "tab", "SELECT 40 + 2")), "42");
    ok("db_disconnect", R"({"id":"routed"})");
}

TEST_F(PasswordManagerPasswords, ASessionWhoseOwnLoginIsAnApprovedEntryCarriesTheRoute) {
    if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    accept_host_keys();
    // The SSH session's password is the entry, approved for its route as the session list's
    // connect approves it; or left waiting for that approval.
    const auto bastion = [](bool confirm) {
        // The confirm flag is all that differs between the two sessions. They even share their
        // name, so the test tells them apart by the ids that session_create returns.
        return R"({"name":"Bastion","host":"127.0.0.1","port":)" + std::to_string(Peers::sshd().port()) +
               R"(,"username":)" + quoted(testpeers::kPasswordUser) +
               R"(,"authMethod":{"type":"Password","password_ref":{"provider":"passbolt","entry_id":")" +
               kSshEntry + R"(","confirm":)" + (confirm ? "true" : "false") + R"(}},"tags":[]})";
    };
    const std::string approved(ok("session_create", bastion(true)).at("id").as_string());
    const std::string waiting(ok("session_create", bastion(false)).at("id").as_string());
    const auto via = [](const std::string& session) {
        return R"(,"route":{"kind":"session","sessionId":")" + session + R"("})";
    };
    log.clear();
    save(pg_record("via-entry", Peers::postgres().port(), via(approved)));
    const json::value detected = ok("db_connect", R"({"id":"via-entry"})");
    EXPECT_EQ(detected.at("server").at("currentUser"), json::value("postgres"));
    // The database record names no entry here, so the one fetch is for the SSH login.
    EXPECT_EQ(fetches(), 1u);
    auto open = entry("via-entry");
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->tunnel);
    open.reset();
    EXPECT_EQ(first_cell(execute("via-entry", "postgres", "tab", "SELECT 40 + 2")), "42");
    // Covers the save, the connect and the query, all run since the log was cleared.
    EXPECT_EQ(log.count(testpeers::kPassword), 0u);
    ok("db_disconnect", R"({"id":"via-entry"})");

    // A session whose entry waits for approval fetches nothing and opens nothing.
    save(pg_record("via-waiting", Peers::postgres().port(), via(waiting)));
    const std::string refused = rejected("db_connect", R"({"id":"via-waiting"})");
    // Only the prefix is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(refused.starts_with(sessions::kUntrustedRefsPrefix)) << refused;
    // Still the one fetch of the approved session: the refusal came before the password manager
    // was asked.
    EXPECT_EQ(fetches(), 1u);
    EXPECT_FALSE(entry("via-waiting"));
}

TEST_F(PasswordManagerPasswords, AWrongPasswordFromTheEntryGetsTheServersSentenceAndOpensNothing) {
    save(pg_record("wrong", Peers::postgres().port(), R"(,"password":null)" + ref_to(kWrongEntry)));
    EXPECT_EQ(rejected("db_connect", R"({"id":"wrong"})"),
              "password authentication failed for user \"postgres\"");
    // The entry was fetched once, so the refusal above is the server's verdict on its password,
    // and the failed login did not lead to a second fetch.
    EXPECT_EQ(fetches(), 1u);
    EXPECT_FALSE(entry("wrong"));
    // A statement does not open the connection by itself after a failed connect.
    EXPECT_EQ(rejected("db_execute", execute_args("wrong", "postgres", "tab", "SELECT 1")), "Not connected");
}

}  // namespace
}  // namespace db_registry_test
