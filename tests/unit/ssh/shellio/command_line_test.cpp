// The escape command line's interpreter against a recording forwarding state: which operation each
// line reaches with which forward argument, and the answer texts.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <map>
#include <string>
#include <vector>

#include "ssh/shellio/command_line.hpp"

namespace quorv::ssh::shellio {
namespace {

using boost::asio::awaitable;

// A forwarding state that records the calls and answers from its tables.
class FakeForwards final : public ForwardCommands {
  public:
    // One entry per operation reached, in call order. Cancels carry the parsed port, so
    // "cancel_local 8080" proves both the operation and the number; requests carry just their
    // name, with the argument in `specs`.
    std::vector<std::string> calls;
    // Grows in step with the request entries of `calls`; cancels add nothing here.
    std::vector<Forward> specs;
    // A cancel erases the whole entry whatever its count, so two forwards on 8080 go with one
    // cancel and one answer.
    std::map<std::uint16_t, int> local_ports;    // port -> forwards listening on it
    std::map<std::uint16_t, bool> remote_ports;  // port -> whether the server accepts the cancel
    // Shared by the three requests. It has no line end: the "\r\n" in the expected answers is
    // added by the interpreter, for an error's message as well.
    Result<std::string> start_answer = std::string("Forwarding started");
    std::vector<std::string> lines;

    awaitable<Result<std::string>> request_local(Forward spec) override {
        calls.push_back("local");
        specs.push_back(spec);
        co_return start_answer;
    }
    awaitable<Result<std::string>> request_dynamic(Forward spec) override {
        calls.push_back("dynamic");
        specs.push_back(spec);
        co_return start_answer;
    }
    awaitable<Result<std::string>> request_remote(Forward spec) override {
        calls.push_back("remote");
        specs.push_back(spec);
        co_return start_answer;
    }
    // erase returns the number of keys removed, 0 or 1, so a port missing from the table gives
    // false, and so does a second cancel of the same port.
    awaitable<bool> cancel_local(std::uint16_t port) override {
        calls.push_back("cancel_local " + std::to_string(port));
        co_return local_ports.erase(port) > 0;
    }
    // Three outcomes over two channels: an unknown port and an accepted cancel are both successful
    // results with different values, while a refusal by the server is an error.
    awaitable<Result<RemoteCancel>> cancel_remote(std::uint16_t port) override {
        calls.push_back("cancel_remote " + std::to_string(port));
        const auto it = remote_ports.find(port);
        if (it == remote_ports.end()) co_return RemoteCancel::not_found;
        // Copied before the erase, which invalidates `it`.
        const bool accepted = it->second;
        // Erased before the refusal is looked at, so a refused cancel forgets the port too;
        // CancelRemote checks that.
        remote_ports.erase(it);
        if (!accepted) co_return make_error("Remote forward cancel refused");
        co_return RemoteCancel::cancelled;
    }
    awaitable<std::vector<std::string>> forward_lines() override { co_return lines; }
};

// Runs one line to its answer on the calling thread, with an event loop of its own, so no state
// passes between calls except through `forwards`. An exception from the coroutine comes out of
// get() and fails the test.
std::string run(std::string line, ForwardCommands* forwards) {
    boost::asio::io_context io;
    auto answer =
        boost::asio::co_spawn(io, run_command_line(std::move(line), forwards), boost::asio::use_future);
    // Has to come before get(): no other thread runs this context, so waiting on the future first
    // would block forever.
    io.run();
    return answer.get();
}

// These answers do not depend on a forwarding state, so each line runs once with one and once with
// a null pointer.
TEST(CommandLine, AnswersWithoutForwardingCommands) {
    FakeForwards forwards;
    const std::string help(command_line_help());
    struct Case {
        std::string line;
        std::string answer;
    };
    // Blank lines answer with nothing, not even a line end. "-hx" shows that -h must be the whole
    // line, "-l" that the letters are case-sensitive, and "-K" and "-Kx" that a cancel needs a
    // known second letter.
    const std::vector<Case> cases = {
        {"", ""},
        {"  \t ", ""},
        {"?", help},
        {"  ?  ", help},
        {"-h", help},
        {" -h\xe2\x80\x83", help},  // Unicode white space trimmed too
        {"-hx", "Invalid command.\r\n"},
        {"foo", "Invalid command.\r\n"},
        {"-K", "Invalid command.\r\n"},
        {"-Kx 80", "Invalid command.\r\n"},
        {"-l 8080:db:5432", "Invalid command.\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line, &forwards), c.answer) << c.line;
        EXPECT_EQ(run(c.line, nullptr), c.answer) << c.line;
    }
    // One fake serves all the cases, so this single check covers every line above.
    EXPECT_TRUE(forwards.calls.empty());
    EXPECT_EQ(help.size(), 422u);
}

TEST(CommandLine, RequestsReachTheirOperation) {
    struct Case {
        std::string line;
        std::string call;  // empty: none
        std::string answer;
        std::optional<Forward> spec;
    };
    // A line that names no bind address gives nullopt, not an empty string; the glued and the
    // spaced form of -L must both produce this value.
    const Forward local{TcpListen{std::nullopt, 8080}, TcpTarget{"db", 5432}};
    // Port 0 is refused for -L but accepted for -R, where SSH lets the server pick the port. A
    // specification that does not parse is answered with the text for its own option letter.
    const std::vector<Case> cases = {
        {"-L8080:db:5432", "local", "Forwarding started\r\n", local},
        {"  -L  8080:db:5432  ", "local", "Forwarding started\r\n", local},
        {"-L", "", "Bad local forwarding specification\r\n", std::nullopt},
        {"-L 8080", "", "Bad local forwarding specification\r\n", std::nullopt},
        {"-L 0:db:5432", "", "Bad local forwarding specification\r\n", std::nullopt},
        {"-D 1080", "dynamic", "Forwarding started\r\n",
         Forward{TcpListen{std::nullopt, 1080}, DynamicTarget{}}},
        {"-D127.0.0.1:1080", "dynamic", "Forwarding started\r\n",
         Forward{TcpListen{"127.0.0.1", 1080}, DynamicTarget{}}},
        {"-D", "", "Bad dynamic forwarding specification\r\n", std::nullopt},
        {"-D a:b:c", "", "Bad dynamic forwarding specification\r\n", std::nullopt},
        // -R: one or two fields without a slash ask for a SOCKS forward on the server.
        {"-R 9000", "remote", "Forwarding started\r\n",
         Forward{TcpListen{std::nullopt, 9000}, DynamicTarget{}}},
        {"-R 0.0.0.0:9000", "remote", "Forwarding started\r\n",
         Forward{TcpListen{"0.0.0.0", 9000}, DynamicTarget{}}},
        {"-R 0", "remote", "Forwarding started\r\n", Forward{TcpListen{std::nullopt, 0}, DynamicTarget{}}},
        {"-R 9000:localhost:22", "remote", "Forwarding started\r\n",
         Forward{TcpListen{std::nullopt, 9000}, TcpTarget{"localhost", 22}}},
        {"-R 9000:/run/app.sock", "remote", "Forwarding started\r\n",
         Forward{TcpListen{std::nullopt, 9000}, SocketPath{"/run/app.sock"}}},
        {"-R /tmp/r.sock", "", "Bad remote forwarding specification\r\n", std::nullopt},
        {"-R", "", "Bad remote forwarding specification\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so `calls` and `specs` hold what this one line did.
        FakeForwards forwards;
        EXPECT_EQ(run(c.line, &forwards), c.answer) << c.line;
        // A bad specification has to be answered before any operation starts.
        if (c.call.empty()) {
            EXPECT_TRUE(forwards.calls.empty()) << c.line;
        } else {
            ASSERT_EQ(forwards.calls, std::vector<std::string>{c.call}) << c.line;
            // ASSERT, because the next line indexes `specs`. Reading `*c.spec` there relies on the
            // table: a case that names a call must also give a spec.
            ASSERT_EQ(forwards.specs.size(), 1u);
            EXPECT_EQ(forwards.specs[0], *c.spec) << c.line;
        }
    }
}

TEST(CommandLine, AStartFailureIsTheAnswer) {
    FakeForwards forwards;
    // The message becomes the answer as it stands, with no prefix, just a line end.
    forwards.start_answer = make_error("Port 8080 is in use");
    EXPECT_EQ(run("-L8080:db:5432", &forwards), "Port 8080 is in use\r\n");
}

TEST(CommandLine, CancelLocalOrDynamic) {
    struct Case {
        std::string line;
        std::string call;
        std::string answer;
    };
    // "Unknown forward" has two sources: 1080 parses, reaches the cancel and is not found, while
    // "abc", an empty text and 70000 (above 65535) give no port and are answered without a call.
    // The answer repeats the text as typed in the second case.
    const std::vector<Case> cases = {
        {"-KL8080", "cancel_local 8080", "Canceled forwarding on port 8080\r\n"},
        {"-KD 8080", "cancel_local 8080", "Canceled forwarding on port 8080\r\n"},
        {"-KL 127.0.0.1:8080", "cancel_local 8080", "Canceled forwarding on port 8080\r\n"},
        {"-KL +8080", "cancel_local 8080", "Canceled forwarding on port 8080\r\n"},
        {"-KL 1080", "cancel_local 1080", "Unknown forward 1080\r\n"},
        {"-KL abc", "", "Unknown forward abc\r\n"},
        {"-KD", "", "Unknown forward \r\n"},
        {"-KL 70000", "", "Unknown forward 70000\r\n"},
    };
    for (const auto& c : cases) {
        FakeForwards forwards;
        forwards.local_ports[8080] = 2;
        EXPECT_EQ(run(c.line, &forwards), c.answer) << c.line;
        // Comparing whole lists also catches a surplus call, which a check for the expected entry
        // alone would miss.
        const std::vector<std::string> calls =
            c.call.empty() ? std::vector<std::string>{} : std::vector{c.call};
        EXPECT_EQ(forwards.calls, calls) << c.line;
    }
}

// One fake serves all the lines, so their order matters: the first cancel of 9000 removes the
// entry that the second then fails to find.
TEST(CommandLine, CancelRemote) {
    FakeForwards forwards;
    forwards.remote_ports[9000] = true;
    forwards.remote_ports[9001] = false;
    EXPECT_EQ(run("-KR 9000", &forwards), "Canceled remote forwarding on port 9000\r\n");
    EXPECT_EQ(run("-KR 9000", &forwards), "no such remote forward\r\n");
    EXPECT_EQ(run("-KR localhost:9001", &forwards), "Remote forward cancel refused\r\n");
    EXPECT_FALSE(forwards.remote_ports.contains(9001));  // removed all the same
    EXPECT_EQ(run("-KR abc", &forwards), "Bad forwarding port abc\r\n");
    EXPECT_EQ(run("-KR", &forwards), "Bad forwarding port \r\n");
    // Five lines but three calls: the two without a usable port stop at the parser.
    EXPECT_EQ(forwards.calls,
              (std::vector<std::string>{"cancel_remote 9000", "cancel_remote 9000", "cancel_remote 9001"}));
}

// The missing state is noticed before the specification is read: "-L" and "-KD x" get this text
// too, not the answers they get when a state is there.
TEST(CommandLine, WithoutAForwardingStateForwardingCommandsSaySo) {
    for (const std::string line :
         {"-L8080:db:5432", "-L", "-D 1080", "-R 9000", "-KL 8080", "-KD x", "-KR 1"}) {
        EXPECT_EQ(run(line, nullptr), "Port forwarding is not available in this build yet.\r\n") << line;
    }
}

TEST(CommandLine, ForwardPortAndRemoteKind) {
    struct Case {
        std::string_view spec;
        std::optional<std::uint16_t> port;
    };
    // The port is what follows the last colon, so "[::1]:22" gives 22 and "22:" gives none. One
    // leading plus and leading zeros are accepted, blanks are not. 0 is a valid result here, so
    // test the optional and not the number.
    const std::vector<Case> ports = {
        {"8080", 8080},
        {"0", 0},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"+22", 22},
        {"++22", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"a:b:22", 22},
        {"[::1]:22", 22},
        {"22:", std::nullopt},
        {"http", std::nullopt},
        {"007", 7},
        {"1:2:3", 3},
        {"00080", 80},
        {"-1", std::nullopt},
        {"host:", std::nullopt},
        {" 22", std::nullopt},
        {"22 ", std::nullopt},
    };
    for (const auto& c : ports) EXPECT_EQ(parse_cancel_port(c.spec), c.port) << c.spec;

    // True says nothing about validity: the empty text counts as dynamic, yet "-R" alone is
    // answered as a bad specification.
    EXPECT_TRUE(remote_forward_is_dynamic(""));
    EXPECT_TRUE(remote_forward_is_dynamic("9000"));
    EXPECT_TRUE(remote_forward_is_dynamic("0.0.0.0:9000"));
    EXPECT_FALSE(remote_forward_is_dynamic("9000:host:22"));
    // A slash rules out a dynamic forward whatever the number of fields: one here, two in the next
    // line.
    EXPECT_FALSE(remote_forward_is_dynamic("/tmp/socket"));
    EXPECT_FALSE(remote_forward_is_dynamic("9000:/tmp/socket"));
}

// The session is always #0, so the forwards count from 1 in the order given, and an empty list
// still shows the session line.
TEST(CommandLine, ConnectionList) {
    EXPECT_EQ(list_connections_text("example.org:22", {}),
              "The following connections are open:\r\n  #0 session (interactive, example.org:22)\r\n");
    EXPECT_EQ(list_connections_text(
                  "h:2222", {"local 8080 -> db:5432", "local 1080 (SOCKS)", "remote 0.0.0.0:9000 -> SOCKS"}),
              "The following connections are open:\r\n"
              "  #0 session (interactive, h:2222)\r\n"
              "  #1 local 8080 -> db:5432\r\n"
              "  #2 local 1080 (SOCKS)\r\n"
              "  #3 remote 0.0.0.0:9000 -> SOCKS\r\n");
}

// "?" and "-h" return this same text; a longer or shorter one also fails the size check in
// AnswersWithoutForwardingCommands.
TEST(CommandLine, HelpExactly) {
    EXPECT_EQ(command_line_help(),
              "Commands:\r\n"
              "      -L[bind_address:]port:host:hostport    Request local forward\r\n"
              "      -R[bind_address:]port:host:hostport    Request remote forward\r\n"
              "      -D[bind_address:]port                  Request dynamic forward\r\n"
              "      -KL[bind_address:]port                 Cancel local forward\r\n"
              "      -KR[bind_address:]port                 Cancel remote forward\r\n"
              "      -KD[bind_address:]port                 Cancel dynamic forward\r\n");
}

}  // namespace
}  // namespace quorv::ssh::shellio
