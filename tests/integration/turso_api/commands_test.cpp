// The two cloud database commands on a real vault store, through the dispatcher, against the
// imitated service: the stored account they read, what they answer, and what they log.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <string>

#include "platform_peer.hpp"
#include "state/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"
#include "vault/turso_api/client.hpp"

namespace quorv::vault::turso_api {
namespace {

using boost::json::object;
using boost::json::value;

using testing::kApiToken;

// TestApp supplies the home directory, the application state and the shell that takes commands. As
// a base class it is built before peer_, so home.root() is ready when the peer needs it.
class TursoCommands : public ::testing::Test, public test::TestApp {
  protected:
    TursoCommands() : peer_(home.root() / "platform") {
        peer_.set({{"api_token", kApiToken}, {"database_hostname", "127.0.0.1:{name}"}});
        // Put in place before a test sends its first command, so both database commands talk to
        // the peer.
        state->turso_platform = std::make_shared<const PlatformClient>(peer_.endpoints());
    }
    void SetUp() override { ASSERT_TRUE(peer_.started()); }

    // The answer's JSON text; the test fails when the call was rejected.
    std::string ok(const std::string& command, const value& args = object{}) {
        // The shell takes its arguments as JSON text. The check after the call is not fatal, so
        // the answer is returned even when it was rejected.
        auto answer = shell->call(command, boost::json::serialize(args));
        EXPECT_TRUE(answer.resolved) << command << ": " << answer.json;
        return answer.json;
    }
    // The counterpart of ok(). A rejection that is a JSON string is returned without quotes and
    // escapes, ready to compare; one of another shape is returned as raw JSON, so a mismatch shows
    // it in full.
    std::string rejected(const std::string& command, const value& args = object{}) {
        auto answer = shell->call(command, boost::json::serialize(args));
        EXPECT_FALSE(answer.resolved) << command << ": " << answer.json;
        auto v = boost::json::parse(answer.json);
        return v.is_string() ? std::string(v.as_string()) : answer.json;
    }
    void first_run() { ok("vault_init_identity", object{{"password", "correct horse"}}); }
    // Saving replaces the stored settings, the account included. A test that needs both must call
    // this before vault_set_turso_config, which leaves members such as tursoGroup in place.
    void save_settings(object settings) {
        ok("vault_save_settings", object{{"settings", std::move(settings)}});
    }
    static object db(const std::string& name) { return object{{"db_name", name}}; }

    testing::PlatformPeer peer_;
};

TEST_F(TursoCommands, TheAccountMustBeConfiguredBeforeAnyRequest) {
    struct Case {
        value org;
        value token;
        const char* expected;
    };
    // The organization is checked first, so with both missing only its message appears. Null,
    // empty and blank values count alike as missing, and blank covers Unicode spaces such as
    // U+00A0 and U+3000.
    const Case cases[] = {
        {nullptr, nullptr, "Turso organization not configured"},
        {nullptr, value(kApiToken), "Turso organization not configured"},
        {"", "", "Turso organization not configured"},
        {" \t\u00a0", value(kApiToken), "Turso organization not configured"},
        {"acme", nullptr, "Turso API token not configured"},
        {"acme", " \u3000\n", "Turso API token not configured"},
    };
    // Locked, and with no identity at all, the stored settings read as the defaults.
    EXPECT_EQ(rejected("turso_create_database", db("notes")), "Turso organization not configured");
    // Comes only after the first check, which needs a vault without an identity.
    first_run();
    for (const auto& c : cases) {
        SCOPED_TRACE(boost::json::serialize(object{{"org", c.org}, {"token", c.token}}));
        ok("vault_set_turso_config", object{{"org", c.org}, {"token", c.token}});
        EXPECT_EQ(rejected("turso_create_database", db("notes")), c.expected);
        EXPECT_EQ(rejected("turso_create_database_token", db("notes")), c.expected);
    }
    // A key that differs in letter case is another feature's key, not the organization.
    save_settings(object{{"syncEnabled", true}, {"TursoOrg", "acme"}, {"tursoApiToken", kApiToken}});
    // The last case had stored the organization "acme". That it is missing now shows that the save
    // dropped it and that "TursoOrg" did not take its place.
    EXPECT_EQ(rejected("turso_create_database", db("notes")), "Turso organization not configured");
    ok("vault_set_turso_config", object{{"org", "acme"}, {"token", kApiToken}});
    // The account is complete at this point, so the lock alone causes the rejections that follow.
    ok("vault_lock");
    EXPECT_EQ(rejected("turso_create_database", db("notes")), "Turso organization not configured");
    EXPECT_EQ(rejected("turso_create_database_token", db("notes")), "Turso organization not configured");
    // Covers every call above: each rejection was decided from the stored settings, before
    // anything was sent.
    EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(TursoCommands, CreateADatabaseAndItsTokenWithTheTrimmedAccount) {
    first_run();
    // The group is blank but not empty, its second character being a Unicode space. The members
    // "theme" and "other" have no part in the calls; they are there for the comparison of the
    // settings at the end.
    save_settings(object{{"syncEnabled", false}, {"tursoGroup", " \u2003"}, {"theme", "dark"}, {"other", 1}});
    // Set after the save, which would otherwise drop it. The added spaces and the line break must
    // not reach the request path or the bearer header.
    ok("vault_set_turso_config", object{{"org", "\u00a0acme "}, {"token", " " + kApiToken + "\n"}});
    const std::string settings_before = ok("vault_get_settings");

    const std::string created = ok("turso_create_database", db("notes"));
    const auto stored = peer_.state().at("orgs").at("acme").at("databases").at("notes");
    // Compared as text, so the member names and their order, dbId, hostname, name, are fixed.
    EXPECT_EQ(created, R"({"dbId":")" + std::string(stored.at("DbId").as_string()) +
                           R"(","hostname":"127.0.0.1:notes","name":"notes"})");
    EXPECT_EQ(stored.at("group"), "default");  // blank group: "default"

    // The answer is a bare JSON string, not an object with a "jwt" member as in the service's
    // reply.
    const value minted = boost::json::parse(ok("turso_create_database_token", db("notes")));
    ASSERT_TRUE(minted.is_string()) << minted;
    EXPECT_EQ(std::string(minted.as_string()).rfind("db-token.acme.notes.", 0), 0u);

    for (const auto& request : peer_.requests())
        if (request.at("path") != "/location") {
            // Equal to the token without the space and line break it was stored with. The probe is
            // left out of the check because it carries no token.
            EXPECT_EQ(request.at("authorization"), value("Bearer " + kApiToken));
        }
    EXPECT_EQ(peer_.request_lines().front(), "GET /v1/organizations/acme/groups");
    // Nothing is stored.
    EXPECT_EQ(ok("vault_get_settings"), settings_before);
}

TEST_F(TursoCommands, TheStoredGroupIsUsedAndCreatedWhenMissing) {
    first_run();
    // The spaces are trimmed before the group is looked up and created; otherwise the list below
    // would hold " eu ".
    save_settings(object{{"syncEnabled", false}, {"tursoGroup", " eu "}});
    ok("vault_set_turso_config", object{{"org", "acme"}, {"token", kApiToken}});
    ok("turso_create_database", db("notes"));
    const auto org = peer_.state().at("orgs").at("acme");
    // "default" was available but is not used in place of the named group, which is added after
    // it.
    EXPECT_EQ(org.at("groups"), (boost::json::array{"default", "eu"}));
    EXPECT_EQ(org.at("databases").at("notes").at("group"), "eu");
}

TEST_F(TursoCommands, FailuresAreLoggedOnceWithTheirSentenceAndNeverTheToken) {
    auto& log = test::LogCapture::get("debug");
    first_run();
    ok("vault_set_turso_config", object{{"org", "acme"}, {"token", kApiToken}});
    // Cleared after the setup, so the counts below cover just the three failures. The change of
    // account further down is still captured and searched for the token.
    log.clear();
    const std::string token_failure = rejected("turso_create_database_token", db("missing"));
    EXPECT_EQ(
        token_failure,
        "Sync error: Turso does not know the organization \"acme\" (404 Not Found). Use the organization's "
        "slug as `turso org list` shows it, not its display name. {\"error\": \"database missing not "
        "found\"}");
    // Taken by the group list, the first request of a creation, so the database creation is never
    // sent.
    peer_.script({{"path", "/v1/organizations/acme/groups"}, {"status", 401}, {"body", ""}});
    const std::string create_failure = rejected("turso_create_database", db("notes"));
    EXPECT_EQ(create_failure.rfind("Sync error: Turso refused the API token (401 Unauthorized). ", 0), 0u);
    // Removes the organization but keeps the token, for a third failure that happens without any
    // request.
    ok("vault_set_turso_config", object{{"org", nullptr}, {"token", kApiToken}});
    EXPECT_EQ(rejected("turso_create_database", db("notes")), "Turso organization not configured");

    const auto lines = log.lines();
    std::size_t events = 0;
    for (const auto& line : lines) {
        // Checked on every captured line from debug level up, not only on the errors counted
        // below.
        EXPECT_EQ(line.find(kApiToken), std::string::npos) << line;
        if (line.find("quorv_lib::ipc::vault_commands") != std::string::npos &&
            line.find("ERROR") != std::string::npos)
            ++events;
    }
    // One error per rejected call. A failure logged a second time on its way up would raise the
    // number.
    EXPECT_EQ(events, 3u);
    // Counts the lines that hold all the given parts, so level, target and sentence must stand in
    // the same line.
    EXPECT_EQ(log.count({"ERROR", "quorv_lib::ipc::vault_commands", "database missing not found"}), 1u);
    EXPECT_EQ(log.count({"ERROR", "quorv_lib::ipc::vault_commands",
                         "Turso refused the API token (401 Unauthorized)"}),
              1u);
    EXPECT_EQ(log.count({"ERROR", "quorv_lib::ipc::vault_commands", "Turso organization not configured"}),
              1u);
}

TEST_F(TursoCommands, ArgumentsAreChecked) {
    first_run();
    // No account is stored, yet the message names db_name and not the organization: the arguments
    // are checked before the settings. A missing argument and one of the wrong type are both
    // covered.
    EXPECT_NE(rejected("turso_create_database", object{}).find("db_name"), std::string::npos);
    EXPECT_NE(rejected("turso_create_database_token", object{{"db_name", 3}}).find("db_name"),
              std::string::npos);
    EXPECT_TRUE(peer_.requests().empty());
}

}  // namespace
}  // namespace quorv::vault::turso_api
