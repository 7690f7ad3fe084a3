// ssh_connect against real sshd: the three logins, the refusals before anything runs, the
// password-manager references, and a saved session's stored options standing in for the request's.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>
#include <filesystem>

#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

#include "fixture.hpp"
#include "peers/process.hpp"
#include "ssh/base/error.hpp"
#include "ssh/sshconf/session_options.hpp"
#include "support/temp_home.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Runs the SSH commands through the fixture against sshd servers that each test starts for itself,
// and compares results and refusal sentences. A login case builds its arguments with connect_args,
// adds credentials or option lines and calls connect; where a terminal is used, ssh_ready comes
// before the first typed command, and its output is awaited under the connection id. That id ties
// the later commands and the output events to one connection, so connections open at the same time
// need different ids. Tests with saved sessions first call vault_init_identity, then
// session_create, and pass the returned id as sessionId.
TEST_F(SshCommands, PasswordKeyFileAndAgentLoginsOpenATerminal) {
    auto root = Sshd::start(passwords_only());
    // An unprivileged sshd cannot hand out terminals: the key logins go to the root one too.
    auto& keys_only = root;
    testpeers::TempDir dir;
    auto file_key = testpeers::make_key(dir.path(), "file");
    auto agent_key = testpeers::make_key(dir.path(), "agent");
    keys_only->authorize(file_key);
    keys_only->authorize(agent_key);

    json::object by_password = connect_args(*root, "pw", "password");
    by_password["password"] = testpeers::kPassword;
    auto answer = connect(by_password);
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(json::parse(answer.json), json::value("pw"));

    json::object by_key = connect_args(*keys_only, "key", "key");
    // The spaces around the path are deliberate: the login has to find the file although the
    // argument is padded.
    by_key["keyPath"] = "  " + file_key.private_key.string() + " ";
    answer = connect(by_key);
    ASSERT_TRUE(answer.resolved) << answer.json;

    {
        // The agent's socket only lives for the connect; the session does not need it afterwards.
        testpeers::Child agent =
            testpeers::Child::start({"ssh-agent", "-D", "-a", (dir.path() / "agent.sock").string()});
        // ssh-add needs the agent's socket, which appears some time after the process starts. The
        // wait ends as soon as the file exists and gives up after 6000 x 10 ms, one minute.
        for (int i = 0; i < 6000 && !std::filesystem::exists(dir.path() / "agent.sock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto added = testpeers::run({"ssh-add", agent_key.private_key.string()},
                                    {{"SSH_AUTH_SOCK", (dir.path() / "agent.sock").string()}});
        ASSERT_EQ(added.status, 0) << added.output;
        ::setenv("SSH_AUTH_SOCK", (dir.path() / "agent.sock").c_str(), 1);
        json::object by_agent = connect_args(*keys_only, "agent", "agent");
        // Neither field belongs to an agent login. The key path does not exist, so a login that
        // tried to read it would fail here instead of passing unnoticed.
        by_agent["password"] = "dropped";
        by_agent["keyPath"] = "/nonexistent/dropped";
        answer = connect(by_agent);
        ::unsetenv("SSH_AUTH_SOCK");
        ASSERT_TRUE(answer.resolved) << answer.json;
    }

    for (const std::string id : {"pw", "key", "agent"}) {
        ok("ssh_ready", {{"connectionId", id}});
        // The terminal echoes the typed text, which holds the unexpanded sum. Finding ready-21-pw
        // therefore proves that the remote shell ran the line: 20+1 becomes 21 only there.
        type(id, "echo ready-$((20+1))-" + id + "\n");
        EXPECT_TRUE(wait_output(id, "ready-21-" + id)) << id << ": " << output(id);
    }

    const json::value list = ok("ssh_list_connections");
    std::vector<std::string> listed;
    for (const auto& entry : list.as_array()) {
        listed.emplace_back(entry.at("id").as_string());
        if (entry.at("id") == json::value("pw")) {
            // The whole object is compared, so an extra field in the entry, a password for
            // instance, would fail the test as well as a wrong value.
            EXPECT_EQ(entry,
                      json::parse(R"({"id":"pw","host":"127.0.0.1","port":)" + std::to_string(root->port()) +
                                  R"(,"username":")" + testpeers::kPasswordUser + "\"}"));
        }
    }
    // Sorting takes the listing order out of the comparison; just the set of ids matters.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"agent", "key", "pw"}));

    for (const std::string id : {"pw", "key", "agent"}) {
        EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", id}}), json::value(nullptr));
        // The first disconnect has to remove the registration at once: a second one, and a send to
        // the same id, must both find nothing.
        EXPECT_EQ(rejected("ssh_disconnect", {{"connectionId", id}}), "Connection not found: " + id);
        EXPECT_EQ(rejected("ssh_send", {{"connectionId", id}, {"data", json::array{65}}}),
                  "Connection not found: " + id);
    }
    EXPECT_EQ(ok("ssh_list_connections"), json::value(json::array{}));
}

// An agent login uses the environment's agent whatever other option lines the session has; only
// IdentityAgent chooses another agent or none. The key is only in the agent.
TEST_F(SshCommands, AnAgentLoginUsesTheEnvironmentsAgentUnlessIdentityAgentSaysOtherwise) {
    ok("vault_init_identity", {{"password", "correct horse"}});
    // Keys only: a login the agent cannot make ends at once instead of asking for a password.
    auto keys_only = passwords_only();
    keys_only.password_method = false;
    keys_only.keyboard_interactive = false;
    auto root = Sshd::start(keys_only);
    testpeers::TempDir dir;
    auto agent_key = testpeers::make_key(dir.path(), "agent");
    root->authorize(agent_key);
    const auto socket = dir.path() / "agent.sock";
    testpeers::Child agent = testpeers::Child::start({"ssh-agent", "-D", "-a", socket.string()});
    for (int i = 0; i < 6000 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto added =
        testpeers::run({"ssh-add", agent_key.private_key.string()}, {{"SSH_AUTH_SOCK", socket.string()}});
    ASSERT_EQ(added.status, 0) << added.output;
    // ssh-add has already loaded the key into the agent, which goes on signing without the file.
    // With the file gone, a login cannot succeed by reading the key from disk.
    std::filesystem::remove(agent_key.private_key);

    struct Case {
        std::string id;
        std::vector<std::string> lines;
        bool saved;         // a saved session with these lines, else a quick connect
        bool named_in_env;  // SSH_AUTH_SOCK names the agent
        bool logs_in;
    };
    // The last two rows isolate IdentityAgent. In "path" the environment names no agent, so the
    // login can succeed only through the option's socket; in "none" the environment does name the
    // working agent, and the login must fail all the same. The rows before them pair a quick
    // connect with a saved session, so that both sources of option lines are covered.
    const std::vector<Case> cases{
        {"plain", {}, false, true, true},
        {"escape", {"EscapeChar ~"}, false, true, true},
        {"saved", {"ForwardAgent yes"}, true, true, true},
        {"saved-escape", {"EscapeChar ~"}, true, true, true},
        {"path", {"IdentityAgent " + socket.string()}, false, false, true},
        {"none", {"IdentityAgent none"}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        json::object args = connect_args(*root, c.id, "agent");
        const json::object options{{"lines", json::value_from(c.lines)}};
        if (c.saved) {
            json::object session{{"name", c.id},
                                 {"host", "127.0.0.1"},
                                 {"port", root->port()},
                                 {"username", root->user()},
                                 {"authMethod", json::object{{"type", "Agent"}}},
                                 {"tags", json::array{}},
                                 {"sshOptions", options}};
            // The lines are stored in the session and the request carries just its id, so a saved
            // case gets its options from the store alone.
            args["sessionId"] = ok("session_create", session).at("id");
        } else {
            args["sshOptions"] = options;
        }
        // The variable is set around this one connect and removed right after it. Left in place,
        // it would reach the "path" case, which has to work without it.
        if (c.named_in_env) ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
        auto answer = connect(args);
        ::unsetenv("SSH_AUTH_SOCK");
        // A mismatch is recorded without ending the test, so the remaining cases still run; the
        // disconnect below depends on what really happened, not on what was expected.
        EXPECT_EQ(answer.resolved, c.logs_in) << answer.json;
        if (answer.resolved) {
            EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", c.id}}), json::value(nullptr));
        }
    }
}

// An algorithm list the session writes narrows what is offered, or refuses the connection when
// nothing of it is available here; it is never swapped for the library's own list. The sshd,
// restricted with KexAlgorithms, offers a post-quantum method first, and its log names the
// exchange really used.
TEST_F(SshCommands, AnAlgorithmRestrictionNarrowsTheOfferOrRefusesTheConnection) {
    auto server_options = passwords_only();
    // The line "kex: algorithm: ..." that is looked up further down is a debug message of sshd, so
    // the default log level would leave it out.
    server_options.log_level = "DEBUG1";
    server_options.extra_lines = {
        "KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256,diffie-hellman-group16-sha512"};
    auto sshd = Sshd::start(server_options);
    // Expected refusals go through the same SshError constructor as a failed connection, so the
    // table holds the reason alone and the wording around it is not repeated here.
    const auto refused = [](const std::string& text) {
        return ssh::SshError::connection_failed(text).text();
    };
    struct Case {
        std::string id;
        std::string line;
        std::string refusal;     // empty: it connects
        std::string server_kex;  // connected: the exchange sshd logs
    };
    // A refusal needs a list with nothing usable left. In "pq-then-classic" the unavailable
    // sntrup761 method drops out, curve25519-sha256 remains and the connection opens with it. In
    // "narrowed" the single entry is usable, so group16 is agreed on although sshd lists
    // curve25519-sha256 before it: the offer, not the server's preference, decides.
    const std::vector<Case> cases{
        {"sntrup", "KexAlgorithms sntrup761x25519-sha512@openssh.com",
         refused(
             "KexAlgorithms sntrup761x25519-sha512@openssh.com leaves none of the key exchange methods this "
             "build's SSH library can use (not available: sntrup761x25519-sha512@openssh.com), so the "
             "connection was not opened"),
         ""},
        {"mlkem", "KexAlgorithms mlkem768x25519-sha256",
         refused(
             "KexAlgorithms mlkem768x25519-sha256 leaves none of the key exchange methods this build's SSH "
             "library can use (not available: mlkem768x25519-sha256), so the connection was not opened"),
         ""},
        {"host-certificates", "HostKeyAlgorithms ssh-ed25519-cert-v01@openssh.com",
         refused(
             "HostKeyAlgorithms ssh-ed25519-cert-v01@openssh.com leaves none of the host key algorithms this "
             "build's SSH library can use (not available: ssh-ed25519-cert-v01@openssh.com; the SSH library "
             "of this build cannot ask a server for its host certificate), so the connection was not "
             "opened"),
         ""},
        {"narrowed", "KexAlgorithms diffie-hellman-group16-sha512", "", "diffie-hellman-group16-sha512"},
        {"pq-then-classic", "KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256", "",
         "curve25519-sha256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The notices of earlier cases stay in the list, so the new one is recognised by the count
        // before the connect: exactly one more is expected afterwards.
        const std::size_t notices_before = payloads("ssh-weak-kex").size();
        json::object args = connect_args(*sshd, c.id, "password");
        args["password"] = testpeers::kPassword;
        args["sshOptions"] = json::object{{"lines", json::array{json::value(c.line)}}};
        auto answer = connect(args);
        if (!c.refusal.empty()) {
            EXPECT_EQ(json::parse(answer.json), json::value(c.refusal));
            // Reached with an open connection only when the expected refusal did not come; closing
            // it keeps it from lingering through the next cases.
            if (answer.resolved) ok("ssh_disconnect", {{"connectionId", c.id}});
            continue;
        }
        ASSERT_TRUE(answer.resolved) << answer.json;
        // The log covers the sshd's whole life, including earlier cases. That does no harm because
        // the two connecting cases expect different exchanges, so neither can pass on the other's
        // line.
        EXPECT_NE(sshd->log().find("kex: algorithm: " + c.server_kex), std::string::npos) << sshd->log();
        // The notice names what this build lacks rather than blaming the server, which offered one.
        const auto notices = payloads("ssh-weak-kex");
        ASSERT_EQ(notices.size(), notices_before + 1);
        const json::value notice = json::parse(notices.back());
        EXPECT_EQ(notice.at("kex"), json::value(c.server_kex));
        // An absent "missing" field is compared as a JSON null, which gives a readable mismatch;
        // calling at() on it would throw instead. The array comparison also fixes the order of the
        // names.
        const json::value* missing = notice.as_object().if_contains("missing");
        EXPECT_EQ(missing ? *missing : json::value(),
                  json::parse(R"(["sntrup761x25519-sha512@openssh.com",)"
                              R"("sntrup761x25519-sha512","mlkem768x25519-sha256"])"));
        EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", c.id}}), json::value(nullptr));
    }
}

// A key file larger than any key is refused by its size before it is read, though it begins with
// a key the server takes (the rest is a hole of the file).
TEST_F(SshCommands, AKeyFileLargerThanAnyKeyIsRefusedByItsSize) {
    auto root = Sshd::start(passwords_only());
    testpeers::TempDir dir;
    auto key = testpeers::make_key(dir.path(), "big");
    root->authorize(key);
    // 64u << 20 is 67,108,864 bytes, or 64 MiB: sixteen times the 4 MiB named in the refusal.
    // Growing the file keeps its first bytes, so the valid key stays at the front and its content
    // gives no ground for a refusal.
    std::filesystem::resize_file(key.private_key, 64u << 20);
    json::object args = connect_args(*root, "big", "key");
    args["keyPath"] = key.private_key.string();
    auto answer = connect(args);
    // The key is authorized on the server, so reading the file's start and ignoring the rest would
    // log in and be caught here.
    ASSERT_FALSE(answer.resolved) << answer.json;
    const std::string sentence(json::parse(answer.json).as_string());
    EXPECT_NE(sentence.find("the file is larger than 4 MiB, far more than any key file, and was not read"),
              std::string::npos)
        << sentence;
}

// A terminal's output goes to the window that opened it, not to every window: another window's
// calls and events never wait behind a terminal's flood.
TEST_F(SshCommands, ATerminalsOutputGoesOnlyToTheWindowThatOpenedIt) {
    auto root = Sshd::start(passwords_only());
    json::object args = connect_args(*root, "w", "password");
    args["password"] = testpeers::kPassword;
    // The second argument is the label of the window that makes the call; the events of this
    // terminal must carry the same label.
    auto answer = connect(args, "tab-window-2");
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "w"}});
    type("w", "echo shown-$((40+2))\n");
    ASSERT_TRUE(wait_output("w", "shown-42")) << output("w");
    // The loop checks nothing when no event matches, so the pieces are counted and the test
    // demands at least one. Events with other names are passed over, as they may go to other
    // windows.
    std::size_t pieces = 0;
    for (const auto& e : shell->events()) {
        if (e.name != "ssh-data-w") continue;
        ++pieces;
        EXPECT_EQ(e.window, "tab-window-2");
    }
    EXPECT_GT(pieces, 0u);
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "w"}}), json::value(nullptr));
}

TEST_F(SshCommands, AJumpHostLogsInWithItsOwnPasswordAndStaysOpenWithTheTerminal) {
    auto target = Sshd::start(passwords_only());
    SshdOptions hop_options = passwords_only();
    // The hop forwards to the target's port and nowhere else, so a tunnel to another destination
    // would be turned down by the hop itself.
    hop_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto hop = Sshd::start(hop_options);

    json::object args = connect_args(*target, "via", "password");
    args["password"] = testpeers::kPassword;
    json::object jump{{"host", "127.0.0.1"},
                      {"port", hop->port()},
                      {"username", testpeers::kPasswordUser},
                      {"authMethod", "password"}};
    // The array holds a copy of the jump object. Fields added to it later do not reach args, which
    // is why the chain is assigned again before the second connect.
    args["jumpChain"] = json::array{jump};
    auto answer = connect(args);
    ASSERT_FALSE(answer.resolved);
    // The target's password is present and the hop's is not, and the connect is still refused: the
    // outer password is not borrowed for the hop.
    EXPECT_EQ(json::parse(answer.json), json::value("Password required for password auth"));

    jump["password"] = testpeers::kPassword;
    // A password login has no use for a key path. This one does not exist, so an attempt to read
    // it would show up as a failed connect.
    jump["keyPath"] = "/nonexistent/never/read";
    args["jumpChain"] = json::array{jump};
    answer = connect(args);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "via"}});
    type("via", "echo via-$((3*3))\n");
    EXPECT_TRUE(wait_output("via", "via-9")) << output("via");
    EXPECT_NE(hop->log().find("Accepted password"), std::string::npos);
}

TEST_F(SshCommands, AWrongPasswordIsTheAuthenticationSentenceAndNothingIsRegistered) {
    auto root = Sshd::start(passwords_only());
    json::object args = connect_args(*root, "bad", "password");
    args["password"] = "not the password";
    auto answer = connect(args);
    ASSERT_FALSE(answer.resolved);
    // The expected text comes from SshError itself, so this pins which error is reported; its
    // wording can change without touching the test.
    EXPECT_EQ(json::parse(answer.json), json::value(ssh::SshError::auth_rejected().text()));
    // An empty list shows that the failed login left no entry behind under the id "bad".
    EXPECT_EQ(ok("ssh_list_connections"), json::value(json::array{}));
}

// Arguments out of range are refused by the command layer: the sentence names the argument, and
// the body (which would answer with its own sentence) never runs.
// A server that takes passwords only through keyboard-interactive (PAM): a password connect
// without any option line logs in with the password given.
TEST_F(SshCommands, APasswordConnectLogsInWhereOnlyKeyboardInteractiveTakesIt) {
    SshdOptions options = SshdOptions::root_with_passwords();
    options.password_method = false;
    auto sshd = Sshd::start(options);
    json::object args = connect_args(*sshd, "kbd", "password");
    args["password"] = testpeers::kPassword;
    auto answer = connect(args);
    ASSERT_TRUE(answer.resolved) << answer.json;
    ok("ssh_ready", {{"connectionId", "kbd"}});
    type("kbd", "echo kbd-$((40+2))\n");
    EXPECT_TRUE(wait_output("kbd", "kbd-42")) << output("kbd");
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "kbd"}}), json::value(nullptr));
}

// The known_hosts lines of a file, sorted.
std::vector<std::string> sorted_lines(const std::filesystem::path& file) {
    // A file that does not exist gives a stream that reads nothing, and so an empty result instead
    // of an error. The caller has to check the number of lines, or two missing files would compare
    // as equal.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An imported session whose Host block jumps through a bastion, each with its own HostKeyAlias:
// the bastion is checked and recorded under its own alias, as ssh does with the same configuration.
TEST_F(SshCommands, AnImportedJumpHostIsCheckedUnderItsOwnHostBlock) {
    ok("vault_init_identity", {{"password", "correct horse"}});
    auto target = Sshd::start(passwords_only());
    SshdOptions bastion_options = passwords_only();
    // The bastion may open the target's port alone, which is the one connection that ProxyJump
    // needs.
    bastion_options.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target->port()));
    auto bastion = Sshd::start(bastion_options);
    testpeers::TempDir dir{"quorv-imported-jump"};
    const auto key = testpeers::make_key(dir.path(), "client");
    target->authorize(key);
    bastion->authorize(key);

    // Both runs use the same text except for the known_hosts path. That keeps their records in
    // separate files, while the aliases and keys are the same, so the files can be compared line
    // by line.
    auto config_text = [&](const std::filesystem::path& known_hosts) {
        std::string text;
        // One block is written per entry. The extra text comes last, still inside its own Host
        // block, so ProxyJump applies to "target" and not to "bastion", which would otherwise jump
        // through itself. The aliases become target-key and bastion-key, which keeps two servers
        // on the same address apart.
        for (const auto& [alias, port, extra] :
             {std::tuple{"target", target->port(), "    ProxyJump bastion\n"},
              std::tuple{"bastion", bastion->port(), ""}}) {
            text +=
                std::string("Host ") + alias + "\n    HostName 127.0.0.1\n    Port " + std::to_string(port) +
                "\n    User " + testpeers::kPasswordUser + "\n    HostKeyAlias " + alias +
                "-key\n    IdentityFile " + key.private_key.string() +
                "\n    IdentitiesOnly yes\n    StrictHostKeyChecking accept-new\n    UserKnownHostsFile " +
                known_hosts.string() + "\n" + extra;
        }
        return text;
    };
    // OpenSSH's own run.
    const auto ssh_known_hosts = dir.path() / "known_hosts.ssh";
    const auto ssh_config = dir.path() / "config.ssh";
    quorv::test::write_file(ssh_config, config_text(ssh_known_hosts));
    // -F makes ssh leave out the system-wide configuration as well as the user's own, and
    // BatchMode makes it fail instead of asking a question. accept-new in the text records both
    // unknown host keys without a prompt.
    auto by_ssh =
        testpeers::run({"ssh", "-F", ssh_config.string(), "-o", "BatchMode=yes", "target", "echo in"});
    ASSERT_EQ(by_ssh.status, 0) << by_ssh.output;
    // One line for each alias. This also guards the final comparison, which would hold for two
    // empty files.
    ASSERT_EQ(sorted_lines(ssh_known_hosts).size(), 2u);

    const auto our_known_hosts = dir.path() / "known_hosts";
    const auto our_config = dir.path() / "config";
    // The configuration travels as text inside the session. This test writes nothing to the path
    // named beside it, so the options must be taken from the text.
    json::object imported{{"alias", "target"},
                          {"files", json::array{json::object{{"path", our_config.string()},
                                                             {"text", config_text(our_known_hosts)},
                                                             {"role", "user"}}}},
                          {"at", 1}};
    // The spellings differ by level: the session itself has "authMethod", its stored jump entries
    // have "auth_method", and both hold an object with a type. The jump chain of a connect
    // request, further down, uses "authMethod" with a plain word.
    json::object session{
        {"name", "Imported"},
        {"host", "127.0.0.1"},
        {"port", target->port()},
        {"username", testpeers::kPasswordUser},
        {"authMethod", json::object{{"type", "Password"}}},
        {"jumpChain", json::array{json::object{{"host", "127.0.0.1"},
                                               {"port", bastion->port()},
                                               {"username", testpeers::kPasswordUser},
                                               {"auth_method", json::object{{"type", "Password"}}}}}},
        {"tags", json::array{}},
        {"sshOptions", json::object{{"imported", imported}}}};
    const std::string id(ok("session_create", session).at("id").as_string());

    // The first connection meets unknown host keys and records them; the second must find them. If
    // it recorded them again, the duplicate lines would break the comparison after the loop.
    for (const std::string connection : {"j1", "j2"}) {
        json::object args = connect_args(*target, connection, "password");
        args["password"] = testpeers::kPassword;
        args["sessionId"] = id;
        args["jumpChain"] = json::array{json::object{{"host", "127.0.0.1"},
                                                     {"port", bastion->port()},
                                                     {"username", testpeers::kPasswordUser},
                                                     {"authMethod", "password"},
                                                     {"password", testpeers::kPassword}}};
        auto answer = connect(args);
        ASSERT_TRUE(answer.resolved) << connection << ": " << answer.json;
        EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", connection}}), json::value(nullptr));
    }
    // Equal lines mean equal names as well as equal keys: a bastion recorded by its address or
    // under the target's alias would differ from what ssh wrote.
    EXPECT_EQ(sorted_lines(our_known_hosts), sorted_lines(ssh_known_hosts));
}

TEST_F(SshCommands, BadArgumentsAreRefusedBeforeAnythingRuns) {
    const json::object ref{{"provider", "pb"}, {"entry_id", "e"}};
    // Fills in a complete, valid request and replaces one field. The request has a password
    // reference but no session, so even valid values end in a refusal, and no server is needed on
    // port 22.
    const auto connect_with = [&](const char* key, json::value value) {
        json::object args{{"id", "x"},       {"host", "127.0.0.1"},      {"port", 22},
                          {"username", "u"}, {"authMethod", "password"}, {"cols", 80},
                          {"rows", 24},      {"passwordRef", ref}};
        args[key] = std::move(value);
        return rejected("ssh_connect", args);
    };
    // The baseline: "x" is the value already in the request, so this is the sentence that a
    // request with valid arguments gets. The id below it does the same for the permitted
    // punctuation and for both letter cases.
    EXPECT_EQ(connect_with("id", "x"),
              "A password manager entry is used only for a saved session; this connection names none");
    EXPECT_EQ(connect_with("id", "t-1/a:b_C"),
              "A password manager entry is used only for a saved session; this connection names none");
    // The id names the terminal's events: one they cannot carry is refused before anything else.
    for (const char* id : {"", "a b", "t.1", "caf\u00e9", "x\n", "a{b}"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(connect_with("id", id),
                  "A connection id is one or more ASCII letters, digits, '-', '/', ':' or '_': it names "
                  "the terminal's events");
    }
    struct Case {
        const char* key;
        json::value value;
    };
    // Ports and sizes must be JSON integers from 0 to 65535. 22.0 is refused because it is stored
    // as a double although its value is whole, "22" because it is a string, and 65536 because it
    // is one past the range.
    const std::vector<Case> cases = {{"port", json::value(22.0)}, {"port", json::value(65536)},
                                     {"port", json::value(-1)},   {"port", json::value("22")},
                                     {"cols", json::value(22.5)}, {"rows", json::value(70000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(json::serialize(c.value));
        const std::string sentence = connect_with(c.key, c.value);
        // rfind with start position 0 can match only at the beginning, so this is a prefix test;
        // the detail after the prefix is left open.
        EXPECT_EQ(sentence.rfind(std::string("invalid args `") + c.key + "` for command `ssh_connect`", 0),
                  0u)
            << sentence;
    }
    // Each element stands for one byte, so 256 and -1 are out of range and 1.0 has the wrong type.
    // The connection does not exist either: getting the argument sentence shows that arguments are
    // checked before the connection is looked up.
    for (const json::array& data : {json::array{27, 256}, json::array{-1}, json::array{1.0}}) {
        const std::string sentence = rejected("ssh_send", {{"connectionId", "nope"}, {"data", data}});
        EXPECT_EQ(sentence.rfind("invalid args `data` for command `ssh_send`", 0), 0u) << sentence;
    }
    const std::string size = rejected("ssh_resize", {{"connectionId", "nope"}, {"cols", 65536}, {"rows", 1}});
    EXPECT_EQ(size.rfind("invalid args `cols` for command `ssh_resize`", 0), 0u) << size;
    // An empty array is a valid argument. It passes the check and reaches the lookup, which then
    // answers.
    EXPECT_EQ(rejected("ssh_send", {{"connectionId", "nope"}, {"data", json::array{}}}),
              "Connection not found: nope");
    EXPECT_EQ(rejected("ssh_resize", {{"connectionId", "nope"}, {"cols", 1}, {"rows", 1}}),
              "Connection not found: nope");
    EXPECT_EQ(rejected("ssh_ready", {{"connectionId", "nope"}}), "Connection not found: nope");
    EXPECT_EQ(rejected("ssh_detect_os", {{"connectionId", "nope"}}), "Connection not found: nope");
}

// The request is changed step by step, and fields from earlier steps stay in it. Each refusal
// therefore also shows that leftovers of another method do not stand in for the missing
// credential.
TEST_F(SshCommands, KeyAndPasswordLoginsNeedTheirCredentialsAndWordsAreExact) {
    json::object args{{"id", "x"},       {"host", "127.0.0.1"}, {"port", 1},
                      {"username", "u"}, {"cols", 80},          {"rows", 24}};
    args["authMethod"] = "key";
    // A path of nothing but spaces counts as no path, in line with the trimming that the key login
    // relies on.
    args["keyPath"] = "   ";
    EXPECT_EQ(rejected("ssh_connect", args), "Key auth needs either a key file or an imported key");
    args["authMethod"] = "password";
    EXPECT_EQ(rejected("ssh_connect", args), "Password required for password auth");
    // The capitalised word is the type name used inside saved sessions. A connect request takes
    // the lower-case word, and the match is exact.
    args["authMethod"] = "Password";
    args["password"] = "pw";
    EXPECT_EQ(rejected("ssh_connect", args), "Unknown auth method: Password");
    args["authMethod"] = "key";
    // The blank key path is still there, so the imported key is the credential chosen. This test
    // never sets up the vault, so that key cannot be fetched and the locked vault is reported.
    args["keyId"] = "k1";
    EXPECT_EQ(rejected("ssh_connect", args), "Vault is locked — unlock it to use an imported key.");
}

// A connect that names a saved session takes that session's stored SSH options, never the request's;
// without a session the request's options are read with no approval. A ProxyCommand that nobody
// approved refuses the connection, which makes the options taken visible.
TEST_F(SshCommands, ASavedSessionsStoredOptionsReplaceTheRequests) {
    ok("vault_init_identity", {{"password", "correct horse"}});
    auto root = Sshd::start(passwords_only());
    const json::object lines{{"lines", json::array{"ProxyCommand nc %h %p"}}};
    json::object session{{"name", "Prod"},
                         {"host", "127.0.0.1"},
                         {"port", root->port()},
                         {"username", testpeers::kPasswordUser},
                         {"authMethod", json::object{{"type", "Password"}}},
                         {"tags", json::array{}},
                         {"sshOptions", lines}};
    const std::string with_lines(ok("session_create", session).at("id").as_string());
    // Both sessions share the name, host and login and differ in the stored options alone, so a
    // different outcome below can come from nothing else. They are told apart by the ids returned,
    // not by name.
    session.erase("sshOptions");
    const std::string plain(ok("session_create", session).at("id").as_string());
    const std::string refused =
        ssh::SshError::connection_failed(ssh::sshconf::proxy_command_refusal("nc %h %p")).text();

    json::object args = connect_args(*root, "s1", "password");
    args["password"] = testpeers::kPassword;
    // The request itself has no sshOptions here, so a refusal that names the command must come
    // from the stored lines.
    args["sessionId"] = with_lines;
    auto answer = connect(args);
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(json::parse(answer.json), json::value(refused));

    // The reverse case: the line now sits in the request, and the session has none. Connecting
    // proves that the request's line was ignored, since it would have been refused.
    args["sessionId"] = plain;
    args["sshOptions"] = lines;
    answer = connect(args);
    ASSERT_TRUE(answer.resolved) << answer.json;

    args.erase("sessionId");
    // The connection "s1" is still open at this point, so the next attempt needs an id of its own.
    args["id"] = "s2";
    answer = connect(args);
    ASSERT_FALSE(answer.resolved);
    EXPECT_NE(std::string(json::parse(answer.json).as_string()).find("\"nc %h %p\""), std::string::npos)
        << answer.json;

    // An unknown session id ends the connect with its own sentence. There is no fallback to the
    // options that the request still carries.
    args["sessionId"] = "no-such-session";
    EXPECT_EQ(json::parse(connect(args).json), json::value("Session not found: no-such-session"));
    EXPECT_EQ(ok("ssh_disconnect", {{"connectionId", "s1"}}), json::value(nullptr));
}

// A connect without a saved session brings approvals of its own: they count for nothing. An option
// that needs one is not applied, and the answer names it instead of a connection opened without it.
TEST_F(SshCommands, AQuickConnectsOwnApprovalsCountForNothing) {
    auto root = Sshd::start(passwords_only());
    testpeers::TempDir scratch{"quorv-quick-connect"};
    // The proxy command would create this file if it ever ran, which makes its absence a direct
    // check and not a conclusion drawn from the answer.
    const std::string marker = (scratch.path() / "proxy-ran").string();
    const std::string proxy = "touch " + marker;
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> approved_commands;
        std::vector<std::string> accepted_weakenings;
        std::vector<std::string> named;  // empty: the connection opens
    };
    // In the first three rows the approvals match the lines exactly, so nothing but their origin
    // can make them invalid. The third row needs two approvals, and the answer must name both
    // items, not just the first. ConnectTimeout needs no approval and opens the connection.
    std::vector<Case> cases{
        {{"GatewayPorts yes"}, {}, {"GatewayPorts yes"}, {"GatewayPorts yes"}},
        {{"ProxyCommand " + proxy}, {proxy}, {}, {"\"" + proxy + "\""}},
        {{"GatewayPorts yes", "ProxyCommand " + proxy},
         {proxy},
         {"GatewayPorts yes"},
         {"GatewayPorts yes", "\"" + proxy + "\""}},
        {{"ConnectTimeout 30"}, {}, {}, {}},
    };
    // A forward's listener open to the network is held back like GatewayPorts yes, whichever way
    // the bind address says it (the wildcard, an empty one, an any-address); loopback is not.
    const std::string port = std::to_string(testpeers::free_port());
    for (const std::string& open :
         {"LocalForward *:" + port + " 127.0.0.1:22", "DynamicForward :" + port,
          "DynamicForward 0.0.0.0:" + port, "LocalForward [::]:" + port + " db:5432"})
        cases.push_back(Case{{open}, {}, {open}, {open}});
    // The counterpart to the four lines above: the same kind of forward bound to loopback opens
    // without an approval, so it is the bind address that decides and not the option.
    cases.push_back(Case{{"DynamicForward 127.0.0.1:" + port}, {}, {}, {}});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        // The same lists are sent under both pairs of names, with and without the "my_" prefix, so
        // neither spelling can bring an approval in.
        json::object options{{"lines", json::value_from(c.lines)},
                             {"approved_commands", json::value_from(c.approved_commands)},
                             {"accepted_weakenings", json::value_from(c.accepted_weakenings)},
                             {"my_approved_commands", json::value_from(c.approved_commands)},
                             {"my_accepted_weakenings", json::value_from(c.accepted_weakenings)}};
        // The connections that open are not closed within the loop, so every case gets its own id:
        // q1 for the first row, q2 for the second and so on.
        json::object args = connect_args(*root, "q" + std::to_string(++n), "password");
        args["password"] = testpeers::kPassword;
        args["sshOptions"] = options;
        auto answer = connect(args);
        if (c.named.empty()) {
            EXPECT_TRUE(answer.resolved) << answer.json;
            continue;
        }
        ASSERT_FALSE(answer.resolved) << answer.json;
        const std::string message(json::parse(answer.json).as_string());
        EXPECT_TRUE(message.starts_with("This connection names no saved session")) << message;
        for (const std::string& item : c.named) EXPECT_NE(message.find(item), std::string::npos) << message;
        // No case may run the command, so the file must still be missing after each refusal; one
        // file can therefore serve all the cases.
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the ProxyCommand ran";
    }
}

// Walks one password reference through the checks in their order: a session must be named, the
// request must match it, and the session must hold a reference of its own. The sentences differ,
// so each one shows which check stopped the connect.
TEST_F(SshCommands, ReferencesGoOnlyWithTheirOwnSavedSession) {
    ok("vault_init_identity", {{"password", "correct horse"}});
    const json::object ref{{"provider", "pb"}, {"entry_id", "e"}};
    json::object session{{"name", "Prod"},
                         {"host", "db.example"},
                         {"port", 22},
                         {"username", "root"},
                         {"authMethod", json::object{{"type", "Password"}}},
                         {"tags", json::array{}}};
    const std::string plain(ok("session_create", session).at("id").as_string());
    // The second session differs from the first only in the stored reference, so both match the
    // same host, port and user name.
    session["authMethod"] = json::object{{"type", "Password"}, {"password_ref", ref}};
    const std::string with_ref(ok("session_create", session).at("id").as_string());

    json::object args{{"id", "r"},          {"host", "db.example"},     {"port", 22},
                      {"username", "root"}, {"authMethod", "password"}, {"cols", 80},
                      {"rows", 24},         {"passwordRef", ref}};
    EXPECT_EQ(rejected("ssh_connect", args),
              "A password manager entry is used only for a saved session; this connection names none");
    // An empty session id counts as none and gives the same sentence as leaving the field out.
    args["sessionId"] = "";
    EXPECT_EQ(rejected("ssh_connect", args),
              "A password manager entry is used only for a saved session; this connection names none");

    args["sessionId"] = with_ref;
    // The host is compared letter by letter: a mere difference in case is already a mismatch,
    // although DNS would treat both names alike.
    args["host"] = "DB.example";
    EXPECT_EQ(rejected("ssh_connect", args),
              "This connection does not match the saved session 'Prod', so its password manager entries are "
              "not used. Reload the session list and connect again.");
    args["host"] = "db.example";
    // With the host restored the request matches its session, and the answer moves on to the next
    // check. Only the code at the start of the sentence is compared.
    EXPECT_EQ(rejected("ssh_connect", args).rfind("PWMANAGER_UNTRUSTED:", 0), 0u);

    // This session matches the request's host and login too, but has no reference stored. The one
    // sent in the request is not accepted in its place.
    args["sessionId"] = plain;
    EXPECT_EQ(rejected("ssh_connect", args),
              "The saved session 'Prod' has no password manager entry for this login any more. Reload the "
              "session list and connect again.");
    // A reference the method does not use names no slot: nothing about the password manager is asked.
    args["authMethod"] = "agent";
    args["host"] = "127.0.0.1";
    // A port with no listener makes the connect fail for a reason of its own, without a server
    // having to be started.
    args["port"] = testpeers::free_port();
    // With password login, a reference without a session was refused at the top of this test. Here
    // the same request with the agent method must get as far as the connection, so the error may
    // not mention the password manager.
    args.erase("sessionId");
    const std::string unreachable = rejected("ssh_connect", args);
    EXPECT_EQ(unreachable.find("password manager"), std::string::npos) << unreachable;
    EXPECT_EQ(unreachable.find("PWMANAGER"), std::string::npos) << unreachable;
}

}  // namespace
}  // namespace quorv::ipc::testing
