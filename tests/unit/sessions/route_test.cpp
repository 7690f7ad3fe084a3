// Routes before any network: every refusal of a route is checked against a real vault with saved
// sessions, through the application state's own route environment.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route.hpp"
#include "sessions/route_context.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/sshconf/session_options.hpp"
#include "state/ssh_env.hpp"
#include "support.hpp"

namespace quorv::sessions {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using testing::SessionCommands;

class FakeLive final : public ssh::LiveConnection {
  public:
    bool is_closed() const override { return closed; }
    void disconnect() override { closed = true; }
    bool closed = false;
};

// Answers every login question with the same answers and keeps the questions.
class CannedPrompter final : public prompts::Prompter {
  public:
    explicit CannedPrompter(prompts::AuthAnswers answers) : answers_(std::move(answers)) {}
    asio::awaitable<std::optional<bool>> ask_host_key(prompts::HostKeyQuestion) override {
        co_return std::nullopt;
    }
    asio::awaitable<prompts::AuthAnswers> ask_auth(prompts::AuthQuestion question) override {
        questions.push_back(std::move(question));
        co_return answers_;
    }
    asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::PassphraseQuestion) override {
        co_return std::nullopt;
    }
    asio::awaitable<bool> confirm_mcp(prompts::McpConfirmQuestion) override { co_return false; }
    std::vector<prompts::AuthQuestion> questions;

  private:
    prompts::AuthAnswers answers_;
};

SecretRef ref(std::string entry) {
    SecretRef r;
    r.provider = "passbolt";
    r.entry_id = std::move(entry);
    return r;
}

SshOptions options_with_lines(std::vector<std::string> lines) {
    SshOptions out;
    out.lines = std::move(lines);
    return out;
}

NewSession ssh_session(std::string name) {
    NewSession s;
    s.name = std::move(name);
    s.host = "db.example.test";
    s.port = 22;
    s.username = "alice";
    s.auth_method = AuthMethod{auth::Password{std::string("secret"), std::nullopt}};
    return s;
}

class Routes : public SessionCommands {
  public:
    Routes() : env(state::route_env(*state)) { env.ssh.prompter = nullptr; }

    SessionConfig create(NewSession entered) {
        SessionConfig out;
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto created = co_await create_session(m, std::move(entered));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            if (created) out = *created;
        });
        return out;
    }

    Result<RouteConnection> route(Route r, std::optional<std::string> expected = std::nullopt) {
        return shell->runtime().block_on(connect_route(env, std::move(r), std::move(expected)));
    }

    std::string refusal(Route r, std::optional<std::string> expected = std::nullopt) {
        auto out = route(std::move(r), std::move(expected));
        EXPECT_FALSE(out.ok());
        return out.ok() ? "<connected>" : out.message();
    }

    std::string refusal_of(NewSession entered, std::optional<std::string> expected = std::nullopt) {
        const SessionConfig s = create(std::move(entered));
        return refusal(Route{Route::Session{s.id}}, std::move(expected));
    }

    RouteEnv env;
};

TEST_F(Routes, ADirectRouteNeedsNothingEvenWhileTheVaultIsLocked) {
    lock_vault();
    auto out = route(Route{Route::Direct{}});
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_TRUE(std::holds_alternative<RouteConnection::None>(out->value));
    EXPECT_EQ(out->client(), nullptr);
}

TEST_F(Routes, ALiveRouteBorrowsTheTabsOwnConnectionUntilTheTabIsGone) {
    EXPECT_EQ(refusal(Route{Route::Live{"tab-1"}}), "That terminal tab is no longer connected");

    auto fake = std::make_shared<FakeLive>();
    auto shared = std::make_shared<ssh::SharedConnection>(fake);
    auto [sender, receiver] = ssh::control::make_command_queue();
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto map = co_await state->ssh_connections->lock();
        ssh::control::register_connection(*map, {{"tab-1", "h", 22, "u"}, {}, std::move(sender), shared});
    }());

    auto out = route(Route{Route::Live{"tab-1"}});
    ASSERT_TRUE(out.ok()) << out.message();
    auto* live = std::get_if<RouteConnection::Live>(&out->value);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->connection, shared);
    out = Result<RouteConnection>(RouteConnection{});
    EXPECT_FALSE(fake->closed) << "dropping a borrowed connection must not close the tab's";

    EXPECT_EQ(refusal(Route{Route::Live{"TAB-1"}}), "That terminal tab is no longer connected");
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto map = co_await state->ssh_connections->lock();
        EXPECT_TRUE(ssh::control::disconnect_connection(*map, "tab-1").ok());
    }());
    EXPECT_EQ(refusal(Route{Route::Live{"tab-1"}}), "That terminal tab is no longer connected");
}

TEST_F(Routes, ASessionThatCannotBeReadGivesTheReadersOwnSentence) {
    EXPECT_EQ(refusal(Route{Route::Session{"no-such-id"}}), "Session not found: no-such-id");
    const SessionConfig s = create(ssh_session("Plain"));
    lock_vault();
    EXPECT_EQ(refusal(Route{Route::Session{s.id}}), "Vault is locked");
}

TEST_F(Routes, OnlyAnSshSessionCanBeGoneThrough) {
    for (SessionKind kind : {SessionKind::rdp, SessionKind::vnc, SessionKind::wsl}) {
        NewSession s = ssh_session("Desk " + std::string(kind_text(kind)));
        s.kind = kind;
        // Its password reference would be refused too; the kind is checked first.
        s.auth_method = AuthMethod{auth::Password{std::nullopt, ref("e1")}};
        EXPECT_EQ(refusal_of(s), "'Desk " + std::string(kind_text(kind)) +
                                     "' is not an SSH session, so nothing can go through it. Choose an SSH "
                                     "session to go through.");
    }
}

TEST_F(Routes, AnExpectedContextThatDiffersInOneByteIsRefused) {
    NewSession entered = ssh_session("Bastion");
    entered.ssh_options = options_with_lines({"ProxyCommand nc %h %p"});
    const SessionConfig s = create(entered);
    std::string context = session_route_context(s);
    std::string changed = context;
    changed.back() = changed.back() == '0' ? '1' : '0';
    EXPECT_EQ(refusal(Route{Route::Session{s.id}}, changed),
              "The SSH session 'Bastion' changed while connecting. Connect again.");
    EXPECT_EQ(refusal(Route{Route::Session{s.id}}, context + "0"),
              "The SSH session 'Bastion' changed while connecting. Connect again.");
    // The same context passes on to the next check (here: the unapproved ProxyCommand).
    const std::string lines_refusal =
        "SSH to Bastion: Connection failed: " + ssh::sshconf::proxy_command_refusal("nc %h %p");
    EXPECT_EQ(refusal(Route{Route::Session{s.id}}, context), lines_refusal);
    EXPECT_EQ(refusal(Route{Route::Session{s.id}}), lines_refusal);
}

TEST_F(Routes, AnUnapprovedPasswordManagerReferenceAsksForApprovalAndConnectsNothing) {
    NewSession entered = ssh_session("Vaulted");
    entered.auth_method = AuthMethod{auth::Password{std::nullopt, ref("entry-7")}};
    entered.proxy =
        ProxyConfig{"socks5", "proxy.test", 1080, std::string("pu"), std::nullopt, ref("entry-8")};
    const SessionConfig s = create(entered);
    const std::string text = refusal(Route{Route::Session{s.id}});
    ASSERT_TRUE(text.starts_with("PWMANAGER_UNTRUSTED:{")) << text;
    const json::value request = json::parse(text.substr(20));
    EXPECT_EQ(request.at("session_id"), json::value(s.id));
    EXPECT_EQ(request.at("session_name"), json::value("Vaulted"));
    EXPECT_EQ(request.at("context"), json::value(session_route_context(s)));
    EXPECT_EQ(request.at("port"), json::value(22));
    EXPECT_EQ(request.at("proxy"), json::value("socks5 pu@proxy.test:1080"));
    EXPECT_TRUE(request.at("via").is_null());
    EXPECT_EQ(json::serialize(request.at("refs")),
              R"([{"slot":"password","provider":"passbolt","entry_id":"entry-7"},)"
              R"({"slot":"proxy","provider":"passbolt","entry_id":"entry-8"}])");
}

TEST_F(Routes, TheProxysReferenceIsNotCheckedWhenTheSessionHasJumpHosts) {
    NewSession entered = ssh_session("Chained");
    entered.jump_chain = std::vector<JumpHostConfig>{
        {"hop.test", 2222, "bob", AuthMethod{auth::Password{std::string("pw"), std::nullopt}}}};
    entered.proxy = ProxyConfig{"http", "proxy.test", 3128, std::nullopt, std::nullopt, ref("entry-9")};
    entered.ssh_options = options_with_lines({"ProxyCommand nc %h %p"});
    EXPECT_EQ(refusal_of(entered),
              "SSH to Chained: Connection failed: " + ssh::sshconf::proxy_command_refusal("nc %h %p"));

    // A jump host's own reference is checked, under its slot name.
    entered.jump_chain->front().auth_method = AuthMethod{auth::Password{std::nullopt, ref("entry-10")}};
    const std::string text = refusal_of(entered);
    ASSERT_TRUE(text.starts_with("PWMANAGER_UNTRUSTED:{")) << text;
    const json::value request = json::parse(text.substr(20));
    EXPECT_TRUE(request.at("proxy").is_null());
    EXPECT_EQ(json::serialize(request.at("jumps")), R"(["bob@hop.test:2222"])");
    EXPECT_EQ(json::serialize(request.at("refs")),
              R"([{"slot":"jump:0:password","provider":"passbolt","entry_id":"entry-10"}])");
}

TEST_F(Routes, CredentialsThatCannotBeResolvedEndTheRouteWithTheirSentence) {
    struct Case {
        const char* name;
        AuthMethod method;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no password, nobody to ask", AuthMethod{auth::Password{}}, "No password was given"},
        {"an empty saved password", AuthMethod{auth::Password{std::string(), std::nullopt}},
         "No password was given"},
        {"a key of white space and no file",
         AuthMethod{auth::Key{std::nullopt, std::nullopt, std::string(" \n\t"), std::nullopt, std::nullopt}},
         "Key auth needs either a key file or an imported key"},
        {"an imported key that is not here",
         AuthMethod{auth::Key{std::string("/ignored"), std::nullopt, std::nullopt, std::string("k-404"),
                              std::nullopt}},
         std::string(ssh::flow::kImportedKeyMissing)},
    };
    for (const Case& c : cases) {
        NewSession s = ssh_session(c.name);
        s.auth_method = c.method;
        EXPECT_EQ(refusal_of(s), c.expected) << c.name;
    }
}

TEST_F(Routes, RefusedOptionsAreReportedAsAFailedConnectionOfTheSession) {
    NewSession s = ssh_session("Imported");
    SshOptions imported;
    imported.imported = Imported{
        "alias", {{"/home/u/.ssh/config", "Host alias\n  RefuseConnection retired\n", FileRole::user}}, 1};
    s.ssh_options = imported;
    EXPECT_EQ(refusal_of(s), "SSH to Imported: Connection failed: RefuseConnection: retired");
}

TEST(RouteApprovalRequest, DisplayTextsLoseControlCharactersAndAreCutAtTwoHundred) {
    SessionConfig s;
    s.id = "s1";
    s.name = "Long";
    s.host = "h";
    s.port = 22;
    s.username = "u";
    const std::string long_host(246, 'a');  // "u@" + 246 + ":22" = 251 characters
    s.jump_chain =
        std::vector<JumpHostConfig>{{long_host, 22, "u", AuthMethod{auth::Password{std::nullopt, ref("j")}}},
                                    {"hop\x01\x7f\u0085.test", 23, "v\tw", AuthMethod{auth::Agent{}}}};
    s.ssh_options =
        options_with_lines({"HostName real.test", "  proxyjump=a,b", "User x", "PROXYCOMMAND nc %h %p"});
    const Status refused = require_trusted_refs(s, nullptr, active_ref_slots(s));
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.message().starts_with(kUntrustedRefsPrefix));
    const json::value v = json::parse(refused.message().substr(kUntrustedRefsPrefix.size()));
    const std::string first(v.at("jumps").at(0).as_string());
    EXPECT_EQ(first, "u@" + std::string(198, 'a') + "\u2026");
    EXPECT_EQ(v.at("jumps").at(1), json::value("vw@hop.test:23"));
    EXPECT_EQ(json::serialize(v.at("route_lines")),
              R"(["HostName real.test","proxyjump a,b","PROXYCOMMAND nc %h %p"])");
    // Every member, in order.
    std::vector<std::string> keys;
    for (const auto& member : v.as_object()) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "session_name", "context", "host", "port",
                                              "username", "jumps", "proxy", "route_lines", "via", "refs"}));
    // Nothing to approve: no request.
    s.jump_chain->front().auth_method = AuthMethod{auth::Agent{}};
    EXPECT_TRUE(require_trusted_refs(s, nullptr, active_ref_slots(s)).ok());
}

class RouteLogins : public Routes {
  public:
    Result<ssh::client::SshLogin> login(prompts::Prompter* prompter, AuthMethod method, bool agent = false) {
        return shell->runtime().block_on(resolve_route_login(prompter, "h.test", "carol", 2200,
                                                             *state->vault_lock, std::move(method), agent));
    }
};

TEST_F(RouteLogins, AMissingPasswordIsAskedOnceAndAnEmptyAnswerEndsIt) {
    for (const prompts::AuthAnswers& answers :
         {prompts::AuthAnswers{}, prompts::AuthAnswers{std::vector<std::string>{}},
          prompts::AuthAnswers{std::vector<std::string>{"", "second"}}}) {
        CannedPrompter prompter(answers);
        auto out = login(&prompter, AuthMethod{auth::Password{std::string(), std::nullopt}});
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.message(), "No password was given");
        EXPECT_EQ(prompter.questions.size(), 1u);
    }
    CannedPrompter prompter(std::vector<std::string>{"typed", "dropped"});
    auto out = login(&prompter, AuthMethod{auth::Password{}});
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->password, std::optional<std::string>("typed"));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(
        records::to_json(prompter.questions[0]),
        R"({"promptId":"","host":"h.test","port":2200,"kind":"password","title":"Password for carol@h.test",)"
        R"("instructions":"","fields":[{"text":"Password","echo":false}]})");
}

TEST_F(RouteLogins, AnImportedKeyBringsItsStoredPassphraseUnlessOneWasTyped) {
    const std::string keys = internal_id("__ssh_keys__");
    ASSERT_FALSE(keys.empty());
    put_record(keys, "k1", "ssh_key", R"({"privateKey":"KEYTEXT","passphrase":"stored"})");
    const auto key = [](std::optional<std::string> typed) {
        return AuthMethod{auth::Key{std::string("/a/file"), std::move(typed), std::string("  "),
                                    std::string("k1"), std::nullopt}};
    };
    for (const auto& [typed, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "stored"}, {std::string(), "stored"}, {std::string("typed"), "typed"}}) {
        auto out = login(nullptr, key(typed), true);
        ASSERT_TRUE(out.ok()) << out.message();
        auto* text = std::get_if<ssh::client::KeyFromText>(&out->key_source);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "KEYTEXT");
        EXPECT_EQ(out->key_passphrase, std::optional<std::string>(expected));
        EXPECT_TRUE(out->use_agent);
    }
    // Key text in the session wins over the imported key; a path is trimmed.
    auto pasted = login(nullptr, AuthMethod{auth::Key{std::nullopt, std::nullopt, std::string("PASTED\n"),
                                                      std::string("k1"), std::nullopt}});
    ASSERT_TRUE(pasted.ok());
    EXPECT_EQ(std::get<ssh::client::KeyFromText>(pasted->key_source).text, "PASTED\n");
    EXPECT_EQ(pasted->key_passphrase, std::nullopt);
    auto file = login(nullptr, AuthMethod{auth::Key{std::string("  ~/.ssh/id  "), std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt}});
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(std::get<ssh::client::KeyFromFile>(file->key_source).path, "~/.ssh/id");

    lock_vault();
    auto locked = login(nullptr, key(std::nullopt));
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.message(), "Vault is locked — unlock it to use an imported key.");
}

}  // namespace
}  // namespace quorv::sessions
