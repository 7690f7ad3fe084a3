// A saved session's own OpenSSH option lines on a live terminal against real sshd: the escape
// character, RequestTTY, SessionType, ChannelTimeout, and LocalCommand with and without the user's
// approval. The session is created and connected through the commands, as the front end does.
#include <boost/json/parse.hpp>

#include <thread>

#include "fixture.hpp"
#include "peers/stopped_server.hpp"
#include "ssh/shell/forward_only.hpp"
#include "ssh/shellio/escapes.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
using testpeers::Sshd;
using testpeers::StoppedServer;

class SessionOptionLines : public SshCommands {
  protected:
    void SetUp() override {
        SshCommands::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sshd = Sshd::start(passwords_only());
        ok("vault_init_identity", {{"password", "correct horse"}});
    }

    // A saved session of the peer with `options` as its sshOptions; its id.
    std::string saved_session(const json::object& options) {
        json::object session{{"name", "Peer"},
                             {"host", "127.0.0.1"},
                             {"port", sshd->port()},
                             {"username", testpeers::kPasswordUser},
                             {"authMethod", json::object{{"type", "Password"}}},
                             {"tags", json::array{}},
                             {"sshOptions", options}};
        return std::string(ok("session_create", session).at("id").as_string());
    }

    quorv::test::Answer open(const std::string& id, const std::string& session_id) {
        json::object args = connect_args(*sshd, id, "password");
        args["password"] = testpeers::kPassword;
        args["sessionId"] = session_id;
        return connect(args);
    }

    bool exited(const std::string& id, std::chrono::seconds limit = std::chrono::seconds(20)) {
        return shell->wait_for_event("ssh-exit-" + id, limit);
    }

    std::unique_ptr<Sshd> sshd;
};

json::object lines(std::initializer_list<const char*> texts) {
    json::array a;
    for (const char* t : texts) a.emplace_back(t);
    return json::object{{"lines", a}};
}

TEST_F(SessionOptionLines, TheSessionsEscapeCharacterOpensTheEscapes) {
    const std::string id = saved_session(lines({"EscapeChar %"}));
    auto answer = open("e", id);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "e"}});
    type("e", "%?");
    ASSERT_TRUE(wait_output("e", ssh::shellio::escape_help_text('%'))) << output("e");
    type("e", "echo still-$((40+2))\r");
    ASSERT_TRUE(wait_output("e", "still-42")) << output("e");
    type("e", "\r%.");
    ASSERT_TRUE(exited("e", std::chrono::seconds(5)));
}

TEST_F(SessionOptionLines, RequestTtyAndSessionTypeComeFromTheLines) {
    const std::string no_tty = saved_session(lines({"RequestTTY no"}));
    auto answer = open("n", no_tty);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "n"}});
    type("n", "tty; echo done-$((1+1))\n");
    ASSERT_TRUE(wait_output("n", "done-2")) << output("n");
    EXPECT_NE(output("n").find("not a tty"), std::string::npos) << output("n");

    const std::string forward_only = saved_session(lines({"SessionType none"}));
    answer = open("f", forward_only);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "f"}});
    ASSERT_TRUE(wait_output("f", std::string(ssh::shell::kForwardOnlyNotice))) << output("f");
}

TEST_F(SessionOptionLines, ChannelTimeoutClosesTheIdleSession) {
    const std::string id = saved_session(lines({"ChannelTimeout session=1s"}));
    auto answer = open("c", id);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "c"}});
    ASSERT_TRUE(exited("c", std::chrono::seconds(10)));
    EXPECT_NE(output("c").find("Closed after 1s without activity (ChannelTimeout)."), std::string::npos)
        << output("c");
}

TEST_F(SessionOptionLines, ServerAliveGivesUpOnAServerThatStoppedAnswering) {
    const std::string id = saved_session(lines({"ServerAliveInterval 1", "ServerAliveCountMax 2"}));
    auto answer = open("k", id);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "k"}});
    type("k", "echo alive-$((40+2))\n");
    ASSERT_TRUE(wait_output("k", "alive-42")) << output("k");
    // An idle but answering server keeps the session: the checks are answered.
    EXPECT_FALSE(exited("k", std::chrono::seconds(5)));

    StoppedServer stopped(sshd->pid());
    ASSERT_FALSE(stopped.pids().empty());
    ASSERT_TRUE(exited("k", std::chrono::seconds(30)));
    EXPECT_NE(output("k").find("Timeout, server 127.0.0.1 not responding."), std::string::npos)
        << output("k");
}

// RekeyLimit reaches the engine: a small data limit makes the session exchange keys again while
// output flows, which sshd logs for each key exchange.
TEST_F(SessionOptionLines, RekeyLimitStartsNewKeyExchanges) {
    testpeers::SshdOptions options = passwords_only();
    options.log_level = "DEBUG1";
    sshd = Sshd::start(options);
    const std::string id = saved_session(lines({"RekeyLimit 64K"}));
    auto answer = open("r", id);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "r"}});
    type("r", "head -c 300000 /dev/urandom | base64 -w 100; echo rekeyed-$((40+2))\n");
    ASSERT_TRUE(wait_output("r", "rekeyed-42", std::chrono::seconds(60)));
    const std::string log = sshd->log();
    std::size_t exchanges = 0;
    for (std::size_t at = log.find("SSH2_MSG_KEXINIT received"); at != std::string::npos;
         at = log.find("SSH2_MSG_KEXINIT received", at + 1))
        ++exchanges;
    EXPECT_GE(exchanges, 2u) << log;
    type("r", "echo still-$((6*7))\n");
    EXPECT_TRUE(wait_output("r", "still-42")) << output("r").substr(0, 200);
}

// The escape ~R starts a new key exchange on request: sshd's log shows a second exchange, and the
// session goes on after it.
TEST_F(SessionOptionLines, TheRekeyEscapeStartsANewKeyExchange) {
    testpeers::SshdOptions options = passwords_only();
    options.log_level = "DEBUG1";
    sshd = Sshd::start(options);
    const std::string id = saved_session(lines({"EscapeChar ~"}));
    auto answer = open("k", id);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "k"}});
    type("k", "echo before-$((40+2))\r");
    ASSERT_TRUE(wait_output("k", "before-42")) << output("k");
    const auto exchanges = [&] {
        const std::string log = sshd->log();
        std::size_t n = 0;
        for (std::size_t at = log.find("SSH2_MSG_KEXINIT received"); at != std::string::npos;
             at = log.find("SSH2_MSG_KEXINIT received", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(exchanges(), 1u);
    type("k", "\r~R");
    type("k", "echo after-$((40+2))\r");
    ASSERT_TRUE(wait_output("k", "after-42")) << output("k");
    for (int i = 0; i < 600 && exchanges() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(exchanges(), 2u) << sshd->log();
    EXPECT_EQ(output("k").find("not available"), std::string::npos) << output("k");
    type("k", "echo still-$((6*7))\r");
    EXPECT_TRUE(wait_output("k", "still-42")) << output("k");
}

TEST_F(SessionOptionLines, LocalCommandRunsOnlyWhenTheUserApprovedIt) {
    json::object approved = lines({"PermitLocalCommand yes", "LocalCommand echo local-$((6*7))"});
    approved["my_approved_commands"] = json::array{"echo local-$((6*7))"};
    const std::string with = saved_session(approved);
    // The same lines with an approval that claims another user: not the current user's own.
    json::object foreign = lines({"PermitLocalCommand yes", "LocalCommand echo local-$((6*7))"});
    foreign["approved_commands"] = json::array{"someone\tZWNobyBsb2NhbC0kKCg2KjcpKQ\tAAAA"};
    const std::string without = saved_session(foreign);

    auto answer = open("a", with);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "a"}});
    ASSERT_TRUE(wait_output("a", "local-42")) << output("a");

    answer = open("u", without);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "u"}});
    type("u", "echo remote-$((5+5))\n");
    ASSERT_TRUE(wait_output("u", "remote-10")) << output("u");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(output("u").find("local-42"), std::string::npos) << output("u");
}

}  // namespace
}  // namespace quorv::ipc::testing
