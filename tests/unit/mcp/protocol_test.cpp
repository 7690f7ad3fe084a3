// The protocol and the tool calls end to end below the HTTP layer: the methods and their errors,
// the tools' answers, and a table of hostile send_input calls with the exact answer each gets and
// what (if anything) reaches the terminal.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "mcp/gate.hpp"
#include "mcp/local_looks.hpp"
#include "mcp/protocol.hpp"
#include "mcp/redact.hpp"
#include "runtime/runtime.hpp"

namespace quorv::mcp {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

class ProtocolTest : public ::testing::Test {
  protected:
    explicit ProtocolTest(unsigned workers = 2) : rt(workers, 1) {
        (void)state->set_agent("linux-administrator");
        state->set_confirm_handler(std::make_shared<const ConfirmHandler>(
            [this](ConfirmRequest request) -> boost::asio::awaitable<bool> {
                {
                    std::lock_guard lock(mutex);
                    asked.push_back(request);
                }
                if (hold_question) {
                    question_open = true;
                    boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor);
                    while (!release_question) {
                        tick.expires_after(1ms);
                        co_await tick.async_wait(boost::asio::use_awaitable);
                    }
                }
                co_return approve.load();
            }));
        state->set_input_writer(
            std::make_shared<const InputWriter>([this](std::string id, std::string text, std::string label,
                                                       SessionKind) -> boost::asio::awaitable<Status> {
                std::lock_guard lock(mutex);
                typed.push_back(id + "|" + text + "|" + label);
                co_return ok_status();
            }));
        rt.block_on(state->share_session("t1", SessionKind::local, "localhost", "test"));
        rt.block_on(state->record_session_output("t1", "$ "));
    }

    std::optional<json::object> rpc(std::string_view text) {
        return rt.block_on(handle_jsonrpc(state, json::parse(text)));
    }
    json::object call_tool(std::string_view name, json::object arguments) {
        json::object params{{"name", name}, {"arguments", std::move(arguments)}};
        json::object message{
            {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", std::move(params)}};
        auto out = rt.block_on(handle_jsonrpc(state, json::value(std::move(message))));
        return out->at("result").as_object();
    }
    static std::string text_of(const json::object& result) {
        return std::string(result.at("content").as_array()[0].as_object().at("text").as_string());
    }
    static bool is_error(const json::object& result) { return result.at("isError").as_bool(); }
    void describe_and_read(std::string_view id = "t1") {
        (void)call_tool("describe_session", {{"sessionId", id}});
        (void)call_tool("read_output", {{"sessionId", id}});
    }
    json::object send(std::string command, std::string rationale = "check how long the host is up") {
        return call_tool("send_input", {{"sessionId", "t1"}, {"command", command}, {"rationale", rationale}});
    }
    std::vector<std::string> typed_now() {
        std::lock_guard lock(mutex);
        return typed;
    }

    runtime::ManualClock clock;
    runtime::Runtime rt;
    std::shared_ptr<McpState> state = std::make_shared<McpState>(&clock);
    std::mutex mutex;
    std::vector<ConfirmRequest> asked;
    std::vector<std::string> typed;
    std::atomic<bool> approve{true};
    std::atomic<bool> hold_question{false};
    std::atomic<bool> question_open{false};
    std::atomic<bool> release_question{false};
};

TEST_F(ProtocolTest, MethodsAndTheirErrors) {
    EXPECT_EQ(json::serialize(*rpc(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")),
              R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_FALSE(rpc(R"({"jsonrpc":"2.0","id":null,"method":"ping"})"));
    EXPECT_FALSE(rpc(R"({"jsonrpc":"2.0","method":"ping"})"));
    EXPECT_EQ(
        json::serialize(*rpc(R"({"jsonrpc":"2.0","id":"a","method":"Ping"})")),
        R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method `Ping` is not implemented by this server."}})");
    EXPECT_EQ(
        json::serialize(*rpc(R"({"id":7,"method":"ping"})")),
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Not a JSON-RPC request: missing field `jsonrpc`"}})");
    EXPECT_EQ(rpc(R"("ping")")->at("error").as_object().at("code").as_int64(), -32600);
    auto init =
        rpc(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
    EXPECT_EQ(init->at("result").as_object().at("protocolVersion").as_string(), "2025-03-26");
    auto newer =
        rpc(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
    EXPECT_EQ(newer->at("result").as_object().at("protocolVersion").as_string(), "2025-06-18");
    const std::string init_text = json::serialize(init->at("result"));
    EXPECT_TRUE(init_text.starts_with(
        R"({"capabilities":{"prompts":{"listChanged":true},"tools":{"listChanged":true}},"instructions":)"));
    EXPECT_EQ(json::serialize(*rpc(R"({"jsonrpc":"2.0","id":[1],"method":"notifications/initialized"})")),
              R"({"jsonrpc":"2.0","id":[1],"result":null})");
    auto prompt = rpc(R"({"jsonrpc":"2.0","id":1,"method":"prompts/get"})");
    EXPECT_EQ(prompt->at("error").as_object().at("message").as_string(),
              "`` is not the active agent. The user selects the agent in Quorv; the active one is "
              "`linux-administrator`.");
}

TEST_F(ProtocolTest, NoMethodReachesTheUsersAnswersOrTheModes) {
    for (const char* method : {"mcp_confirm_response", "mcp_set_mode", "mcp_set_session_mode",
                               "mcp_share_session", "mcp_set_agent"}) {
        auto out = rpc(std::string(R"({"jsonrpc":"2.0","id":1,"method":")") + method +
                       R"(","params":{"prompt_id":"x","approved":true,"mode":"dangerous"}})");
        EXPECT_EQ(out->at("error").as_object().at("code").as_int64(), -32601) << method;
    }
    EXPECT_EQ(state->mode(), Mode::ask);
    EXPECT_EQ(state->current_agent().id, "linux-administrator");
}

TEST_F(ProtocolTest, ToolListFollowsTheAgent) {
    auto tools = rpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")
                     ->at("result")
                     .as_object()
                     .at("tools")
                     .as_array();
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[3].as_object().at("name").as_string(), "send_input");
    (void)state->set_agent("architect");
    tools = rpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")
                ->at("result")
                .as_object()
                .at("tools")
                .as_array();
    EXPECT_EQ(tools.size(), 3u);
    auto refused = send("uptime");
    EXPECT_EQ(
        text_of(refused),
        "The active agent (Architect) does not have the `send_input` tool. This is not a permission you can "
        "request \u2014 ask the user to switch agents in Quorv if a different capability is genuinely "
        "needed.");
}

TEST_F(ProtocolTest, ReadingToolsAnswerAndRecord) {
    rt.block_on(state->record_session_output("t1", "a\r\nb\nDB_PASSWORD=hunter2\n"));
    auto read = call_tool("read_output", {{"sessionId", "t1"}, {"lines", 10}});
    EXPECT_FALSE(is_error(read));
    const std::string text = text_of(read);
    auto parsed = json::parse(text).as_object();
    EXPECT_EQ(parsed.at("output").as_string(), "$ a\nb\nDB_PASSWORD=\u00abredacted by Quorv\u00bb");
    EXPECT_EQ(parsed.at("redactedCount").to_number<std::uint64_t>(), 1u);
    EXPECT_TRUE(text.starts_with(R"({"awaitingSecretPrompt":false,"note":"1 value(s))"));
    // The ring itself is unchanged.
    auto raw = rt.block_on([](std::shared_ptr<McpState> s) -> boost::asio::awaitable<std::string> {
        auto g = co_await s->sessions.read();
        co_return g->at("t1").output.text();
    }(state));
    EXPECT_EQ(raw, "$ a\r\nb\nDB_PASSWORD=hunter2\n");
    auto missing = call_tool("describe_session", {{"sessionId", "nope"}});
    EXPECT_EQ(text_of(missing), "No session `nope`. Shared sessions are: t1.");
}

// The fourteen redaction rows as a screen: read_output, describe_session and the stale-screen
// appendix all mask the same values with the same count, and the ring keeps the clear text.
TEST_F(ProtocolTest, EveryToolMasksTheSameSecretsAndTheRingKeepsThem) {
    const std::string R(kRedactionText);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----", R},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----", R},
        {"jwt eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK", "jwt " + R},
        {"key sk-abcdefghijklmnop1234", "key " + R},
        {"ghp_abcdefghijklmnopqrst12", R},
        {"github_pat_abcdefghij_klmnopqrst12", R},
        {"xoxb-1234567890-abc", R},
        {"aws AKIAIOSFODNN7EXAMPLE", "aws " + R},
        {"AIzaSyA1234567890abcdefghijklmnopqrstuv", R},
        {"  DB_PASSWORD = hunter2", "  DB_PASSWORD = " + R},
        {"cmd --password=hunter2 --token abc", "cmd --password=" + R + " --token " + R},
        {"mysql -u root -phunter2 db", "mysql -u root -p" + R + " db"},
        {"git clone https://bob:s3cret@example.com/r", "git clone https://bob:" + R + "@example.com/r"},
        {"Authorization: Bearer abc.def", "Authorization: Bearer " + R},
    };
    std::string clear;
    std::string masked;
    for (const auto& [in, out] : rows) {
        clear += in + "\n";
        masked += out + "\n";
    }
    masked.pop_back();
    rt.block_on(state->share_session("s", SessionKind::local, "localhost", ""));
    rt.block_on(state->record_session_output("s", clear));
    auto described = json::parse(text_of(call_tool("describe_session", {{"sessionId", "s"}}))).as_object();
    EXPECT_EQ(described.at("recentScreen").as_string(), masked);
    EXPECT_EQ(described.at("redactedCount").to_number<int>(), 15);
    auto read = json::parse(text_of(call_tool("read_output", {{"sessionId", "s"}}))).as_object();
    EXPECT_EQ(read.at("output").as_string(), masked);
    EXPECT_EQ(read.at("redactedCount").to_number<int>(), 15);
    EXPECT_TRUE(std::string_view(read.at("note").as_string()).starts_with("15 value(s) were masked"));
    rt.block_on(state->record_session_output("s", ""));
    auto stale =
        text_of(call_tool("send_input", {{"sessionId", "s"}, {"command", "uptime"}, {"rationale", "a b c"}}));
    EXPECT_TRUE(stale.ends_with("Sequence is now 2. 15 value(s) were masked.\n\n---\n" + masked)) << stale;
    auto raw = rt.block_on([](std::shared_ptr<McpState> st) -> boost::asio::awaitable<std::string> {
        auto g = co_await st->sessions.read();
        co_return g->at("s").output.text();
    }(state));
    EXPECT_EQ(raw, clear);
}

TEST_F(ProtocolTest, HostileInputsGetTheirExactAnswersAndNothingIsTyped) {
    describe_and_read();
    const std::string control =
        "This command holds a control character (such as a tab, a carriage return, an escape or a delete). "
        "The "
        "shell would act on it as a key, so what ran would differ from what was checked and shown to the "
        "user. "
        "Send plain text only; Quorv adds the newline.";
    const std::string credential =
        "This command contains what looks like a credential in the clear. It would be written to shell "
        "history and "
        "to Quorv's log. Use a file, an environment variable, or ask the user to enter it.";
    struct Case {
        const char* name;
        std::string command;
        std::string rationale;
        std::string answer;
    };
    const Case cases[] = {
        {"TAB", "cat /etc/pas\t", "complete the file name", control},
        {"CR", "ls\rrm -rf ~", "list the directory", control},
        {"ESC",
         "ls \x1b"
         "d",
         "list the directory", control},
        {"Ctrl-U", "ls\x15rm -rf ~", "list the directory", control},
        {"DEL", "lsx\x7f", "list the directory", control},
        {"--password x", "mysql --password x", "connect to the database", credential},
        {"a JWT", "curl -H 'Authorization: Bearer eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK' http://x",
         "call the api", credential},
        {"an AKIA key", "aws s3 ls --key AKIAIOSFODNN7EXAMPLE", "list the buckets", credential},
        {"2049 bytes", std::string(2049, 'a'), "a very long line",
         "Input exceeds 2048 bytes. Do not paste a script into a shell: write it to a file so the user can "
         "read it "
         "before it runs."},
        {"weak rationale", "uptime", "fix it",
         "`rationale` is required and must be a real sentence. A human reads it and decides whether to allow "
         "the "
         "command \u2014 write it for them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = send(c.command, c.rationale);
        EXPECT_TRUE(is_error(out));
        EXPECT_EQ(text_of(out), c.answer);
    }
    auto unshared =
        call_tool("send_input", {{"sessionId", "nope"}, {"command", "uptime"}, {"rationale", "a b c"}});
    EXPECT_EQ(
        text_of(unshared),
        "Refused: No shared session `nope`. Call list_sessions \u2014 the user may have stopped sharing it.");
    EXPECT_TRUE(typed_now().empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(ProtocolTest, AStaleScreenHandsTheUnreadOutputOnce) {
    describe_and_read();
    rt.block_on(state->record_session_output("t1", "new line --token abc\n"));
    auto stale = send("uptime");
    EXPECT_EQ(
        text_of(stale),
        "The session has produced output since your last `read_output`. Call `read_output` again and re-read "
        "before sending anything \u2014 you are looking at a stale screen.\n\nHere is the output you had not "
        "read, so you do not need to call read_output again. Sequence is now 2. 1 value(s) were "
        "masked.\n\n---\n"
        "$ new line --token \u00abredacted by Quorv\u00bb");
    auto again = send("uptime");
    EXPECT_FALSE(is_error(again)) << text_of(again);
    EXPECT_EQ(typed_now(), (std::vector<std::string>{"t1|uptime|Linux Administrator"}));
}

TEST_F(ProtocolTest, AReSharedIdMustBeDescribedAgain) {
    describe_and_read();
    rt.block_on(state->share_session("t1", SessionKind::local, "localhost", "test"));
    auto out = send("uptime");
    EXPECT_EQ(
        text_of(out),
        "Call `describe_session` for this session first. You must know the host, the shell and whether you "
        "are root before acting on it.");
    EXPECT_TRUE(typed_now().empty());
}

TEST_F(ProtocolTest, APasswordPromptOnScreenRefusesInput) {
    rt.block_on(state->record_session_output("t1", "sudo ls\r\n[sudo] password for test: "));
    describe_and_read();
    auto out = send("hunter2", "type the password for sudo");
    EXPECT_EQ(
        text_of(out),
        "Terminal echo is off, which means a password or other secret is being typed right now. Input is "
        "refused. Ask the user to type it themselves.");
    EXPECT_TRUE(typed_now().empty());
}

// A local terminal that hides what is typed (echo off, whole lines) asks for a secret whatever its
// screen shows: refused before any question, and again if it starts hiding while the user decides.
TEST_F(ProtocolTest, ALocalTerminalHidingItsInputRefusesInput) {
    std::atomic<int> hidden_after{0};  // the probe's calls that still see a visible terminal
    std::atomic<int> calls{0};
    state->set_input_probe(
        std::make_shared<const InputProbe>([&](std::string_view id) -> std::optional<bool> {
            EXPECT_EQ(id, "t1");
            return ++calls > hidden_after.load();
        }));
    const std::string refused =
        "Terminal echo is off, which means a password or other secret is being typed right now. Input is "
        "refused. Ask the user to type it themselves.";
    describe_and_read();
    EXPECT_EQ(text_of(send("uptime")), refused);
    EXPECT_TRUE(asked.empty());
    // Visible when asked, hidden once approved.
    calls = 0;
    hidden_after = 1;
    approve = true;
    describe_and_read();
    EXPECT_EQ(text_of(send("uptime")), refused);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(typed_now().empty());
    // An SSH session has no probe to ask: its screen decides.
    rt.block_on(state->share_session("t1", SessionKind::ssh, "h", "test"));
    rt.block_on(state->record_session_output("t1", "$ "));
    calls = 0;
    hidden_after = 0;
    describe_and_read();
    EXPECT_FALSE(is_error(send("uptime")));
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(ProtocolTest, ArgumentsOutsideTheSchemaAreRefusedBeforeAnythingRuns) {
    describe_and_read();
    json::object params{{"name", "send_input"},
                        {"arguments", json::object{{"sessionId", "t1"},
                                                   {"command", "rm -rf /var/tmp/x"},
                                                   {"rationale", "remove the stale cache"},
                                                   {"references", json::array{"man rm", 1, nullptr}},
                                                   {"rollback", 5}}}};
    json::object message{
        {"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", std::move(params)}};
    auto out = rt.block_on(handle_jsonrpc(state, json::value(std::move(message))));
    ASSERT_TRUE(out);
    EXPECT_EQ(
        json::serialize(out->at("error")),
        R"({"code":-32602,"message":"Invalid arguments for `send_input`: `references` must be an array of strings."})");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(typed_now().empty());
}

TEST_F(ProtocolTest, ApprovalDecidesWhatIsTyped) {
    describe_and_read();
    approve = false;
    auto rejected = send("uptime");
    EXPECT_EQ(
        text_of(rejected),
        "The user rejected this command. Do not retry it or rephrase it to get a different answer \u2014 ask "
        "them what they would prefer instead.");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].danger, "Benign");
    EXPECT_EQ(asked[0].agent_name, "Linux Administrator");
    // A notification-form call runs the same way and is not typed without approval either.
    auto note = rpc(
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"send_input","arguments":{"sessionId":"t1","command":"uptime","rationale":"check the uptime now"}}})");
    EXPECT_FALSE(note);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(typed_now().empty());
    // auto_safe asks until the shell's prompt is learnt from a command the agent ran: the approved
    // command goes as the user saw it; once its echo, its output and the same prompt came back, a
    // plain read-only command goes unasked behind `command`, and the rest is still asked.
    rt.block_on(state->record_session_output("t1", "\r\n\x1b[?2004h$ "));
    describe_and_read();
    state->set_mode(Mode::auto_safe);
    approve = true;
    EXPECT_FALSE(is_error(send("uptime")));
    EXPECT_EQ(asked.size(), 3u);
    rt.block_on(state->record_session_output("t1", "uptime\r\n\x1b[?2004l\r up 2 days\r\n\x1b[?2004h$ "));
    describe_and_read();
    auto unasked = send("df -h");
    EXPECT_FALSE(is_error(unasked));
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(text_of(unasked).find("\"typed\":\"command df -h\""),
              text_of(unasked).size() - std::string_view("\"typed\":\"command df -h\"}").size())
        << text_of(unasked);
    approve = false;
    EXPECT_TRUE(is_error(send("mkdir x", "make the folder x")));
    EXPECT_EQ(asked.size(), 4u);
    const auto typed = typed_now();
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0], "t1|uptime|Linux Administrator");
    EXPECT_EQ(typed[1], "t1|command df -h|Linux Administrator");
}

TEST_F(ProtocolTest, RaisingTheModeDuringAQuestionDoesNotChangeItsDecision) {
    describe_and_read();
    approve = false;
    hold_question = true;
    auto pending = std::async(std::launch::async, [&] { return send("uptime"); });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!question_open && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(question_open);
    state->set_mode(Mode::dangerous);
    release_question = true;
    auto out = pending.get();
    EXPECT_TRUE(is_error(out));
    EXPECT_TRUE(typed_now().empty());
}

TEST_F(ProtocolTest, WhatChangesWhileTheQuestionIsOpenIsCheckedBeforeTyping) {
    describe_and_read();
    approve = true;
    hold_question = true;
    auto pending = std::async(std::launch::async, [&] { return send("uptime"); });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!question_open && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(question_open);
    // The approved command would be typed as the password.
    rt.block_on(state->record_session_output("t1", "\r\n[sudo] password for test: "));
    release_question = true;
    auto out = pending.get();
    EXPECT_TRUE(is_error(out));
    EXPECT_TRUE(text_of(out).starts_with("Terminal echo is off")) << text_of(out);
    EXPECT_TRUE(typed_now().empty());
}

TEST_F(ProtocolTest, WithoutHandlersNothingIsTyped) {
    describe_and_read();
    state->set_confirm_handler(nullptr);
    auto out = send("uptime");
    EXPECT_EQ(text_of(out),
              "Quorv cannot ask the user to approve this right now, so it was not run. This is a safety "
              "default, not "
              "a bug \u2014 nothing executes without a human approving it.");
    state->set_mode(Mode::dangerous);
    state->set_input_writer(nullptr);
    EXPECT_EQ(
        text_of(send("uptime")),
        "Quorv approved the command but has no way to type it into the session right now. Nothing ran.");
    EXPECT_TRUE(typed_now().empty());
}

TEST_F(ProtocolTest, ThirteenSendsInAMinute) {
    state->set_mode(Mode::dangerous);
    for (int i = 0; i < 12; ++i) {
        describe_and_read();
        auto out = send("uptime");
        ASSERT_FALSE(is_error(out)) << i << text_of(out);
        clock.advance(1s);
    }
    describe_and_read();
    auto thirteenth = send("uptime");
    EXPECT_EQ(text_of(thirteenth),
              "Too many commands too quickly. Wait 48s. If you are looping, stop and read the output \u2014 "
              "something is not working the way you think.");
    EXPECT_EQ(typed_now().size(), 12u);
}

// The server on one worker thread, so that a look at the files on it would stall every call.
class OneWorkerProtocolTest : public ProtocolTest {
  protected:
    OneWorkerProtocolTest() : ProtocolTest(1) {}

    // A look at the files that hangs (a network mount that stopped answering) until released.
    struct HungLook {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
        void release() {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        bool entered_within(std::chrono::seconds limit) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [this] { return calls > 0; });
        }
    };
};

// auto_safe in a local tab: a command whose file look hangs is asked, the server answers other
// calls meanwhile, and while that look still hangs (the one place for a look taken) the next such
// command is asked without another look.
TEST_F(OneWorkerProtocolTest, AHungLookAtTheFilesAsksAndTheServerGoesOn) {
    auto hung = std::make_shared<HungLook>();
    state->set_local_looks(std::make_shared<const LocalLooks>(
        [hung](const std::string&) -> std::optional<SeenPath> {
            std::unique_lock lock(hung->mutex);
            ++hung->calls;
            hung->changed.notify_all();
            hung->changed.wait(lock, [&] { return hung->released; });
            return SeenPath{"/etc/os-release", SeenPath::Type::file};
        },
        LookLimits{200ms, 1}));
    struct ReleaseAtEnd {
        std::shared_ptr<HungLook> hung;
        ~ReleaseAtEnd() { hung->release(); }
    } release_at_end{hung};
    // The shell's prompt learnt from an approved command, as in the auto_safe flow.
    rt.block_on(state->record_session_output("t1", "\r\n\x1b[?2004h$ "));
    describe_and_read();
    state->set_mode(Mode::auto_safe);
    approve = true;
    ASSERT_FALSE(is_error(send("uptime")));
    rt.block_on(state->record_session_output("t1", "uptime\r\n\x1b[?2004l\r up 2 days\r\n\x1b[?2004h$ "));
    describe_and_read();
    ASSERT_EQ(asked.size(), 1u);
    // No file to look at: unasked, no look.
    ASSERT_FALSE(is_error(send("df -h")));
    ASSERT_EQ(asked.size(), 1u);
    rt.block_on(state->record_session_output("t1", "df -h\r\n\x1b[?2004l\r/dev/sda1 9G\r\n\x1b[?2004h$ "));
    describe_and_read();

    approve = false;
    auto pending =
        std::async(std::launch::async, [&] { return send("cat /etc/os-release", "read the release"); });
    // A failure releases the look first: the calls behind it end before their futures go.
    if (!hung->entered_within(60s)) {
        hung->release();
        FAIL() << "the look never started";
    }
    // The look hangs; the server's one worker answers another call.
    auto listed = std::async(std::launch::async, [&] { return call_tool("list_sessions", {}); });
    if (listed.wait_for(60s) != std::future_status::ready) {
        hung->release();
        FAIL() << "the server stalled behind the look";
    }
    EXPECT_FALSE(is_error(listed.get()));
    if (pending.wait_for(60s) != std::future_status::ready) {
        hung->release();
        FAIL() << "the send waited on the hung look";
    }
    const json::object first = pending.get();
    EXPECT_TRUE(is_error(first));
    EXPECT_TRUE(text_of(first).starts_with("The user rejected this command.")) << text_of(first);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].command, "cat /etc/os-release");

    // The hung look still holds the one place: asked at once, not looked at again.
    describe_and_read();
    approve = true;
    const json::object second = send("cat /etc/hostname", "read the host name");
    EXPECT_FALSE(is_error(second)) << text_of(second);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].command, "cat /etc/hostname");
    {
        std::lock_guard lock(hung->mutex);
        EXPECT_EQ(hung->calls, 1);
    }
    // Approved, it is typed as the user saw it, not behind `command`.
    const auto typed = typed_now();
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.back(), "t1|cat /etc/hostname|Linux Administrator");

    // Released, the look gives its place back.
    hung->release();
    const std::shared_ptr<const LocalLooks> looks = state->local_looks();
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (looks->in_flight() != 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(looks->in_flight(), 0u);
}

// A look that answers in time places the path as before: a file of the allowlist goes unasked, a
// link out of it is asked.
TEST_F(ProtocolTest, ALocalLookThatAnswersPlacesThePath) {
    state->set_local_looks(std::make_shared<const LocalLooks>(
        [](const std::string& path) -> std::optional<SeenPath> {
            if (path == "/var/log/link") return SeenPath{"/home/test/.msmtprc", SeenPath::Type::file};
            return SeenPath{path, SeenPath::Type::file};
        },
        LookLimits{60s, 1}));
    rt.block_on(state->record_session_output("t1", "\r\n\x1b[?2004h$ "));
    describe_and_read();
    state->set_mode(Mode::auto_safe);
    approve = true;
    ASSERT_FALSE(is_error(send("uptime")));
    rt.block_on(state->record_session_output("t1", "uptime\r\n\x1b[?2004l\r up 2 days\r\n\x1b[?2004h$ "));
    describe_and_read();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(is_error(send("cat /etc/os-release", "read the release")));
    EXPECT_EQ(asked.size(), 1u);
    rt.block_on(
        state->record_session_output("t1", "cat /etc/os-release\r\n\x1b[?2004l\rID=debian\r\n\x1b[?2004h$ "));
    describe_and_read();
    approve = false;
    EXPECT_TRUE(is_error(send("cat /var/log/link", "read the log")));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].command, "cat /var/log/link");
}

TEST_F(ProtocolTest, ToolCallErrors) {
    auto none = rpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})");
    EXPECT_EQ(json::serialize(none->at("error")), R"({"code":-32602,"message":"Missing tool name"})");
    auto unknown = rpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Send_Input"}})");
    EXPECT_EQ(json::serialize(unknown->at("error")),
              R"({"code":-32602,"message":"Unknown tool `Send_Input`"})");
}

}  // namespace
}  // namespace quorv::mcp
