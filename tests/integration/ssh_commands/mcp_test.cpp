// The MCP server against live terminals: an sshd shell and a local pseudo terminal shared with an
// agent. The banner comes first in the terminal's own output, then the shell's echo of the typed
// text and its output; a real password prompt (bash `read -s` with sudo's wording) refuses input;
// and every way an approval can fail (rejected, unanswered, the server stopped) types nothing.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <future>
#include <thread>

#include "fixture.hpp"
#include "mcp/area.hpp"
#include "mcp/protocol.hpp"
#include "runtime/runtime.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string kBanner = "\u250c\u2500 AI \u00b7 Linux Administrator \u2500\u2500\u2500\u2500\u2500";

class SharedTerminal : public PasswordTerminal {
  protected:
    void SetUp() override {
        // Questions stay open for a short while here (the product waits 120 s).
        state->slot<mcp::McpArea>().state =
            std::make_shared<mcp::McpState>(nullptr, mcp::McpPolicy{.confirm_limit = 300ms});
        PasswordTerminal::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ok("ssh_ready", {{"connectionId", "t"}});
        ok("mcp_set_agent", {{"agent_id", "linux-administrator"}});
        ok("mcp_start", {{"port", 0}});
        ok("mcp_share_session", {{"session_id", "t"},
                                 {"kind", "ssh"},
                                 {"host", "127.0.0.1"},
                                 {"username", testpeers::kPasswordUser}});
    }

    std::shared_ptr<mcp::McpState> mcp() { return state->slot<mcp::McpArea>().state; }

    json::object tool(std::string_view name, json::object arguments) {
        json::object params{{"name", name}, {"arguments", std::move(arguments)}};
        json::object message{
            {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", std::move(params)}};
        auto out = rt.block_on(mcp::handle_jsonrpc(mcp(), json::value(std::move(message))));
        return out->at("result").as_object();
    }
    static std::string text_of(const json::object& result) {
        return std::string(result.at("content").as_array()[0].as_object().at("text").as_string());
    }
    // Reads until the agent's view of `id` holds `needle` (at most 60 s); the last read counts.
    json::object read_until(const std::string& id, const std::string& needle) {
        json::object last;
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            last = json::parse(text_of(tool("read_output", {{"sessionId", id}, {"lines", 500}}))).as_object();
            if (std::string_view(last.at("output").as_string()).find(needle) != std::string_view::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }
    // Sends as an agent does: a refusal for output that came after the last read (the shell's
    // prompt can follow the awaited line in a later write) shows that output, which counts as read,
    // so the command is sent again, a few times at most.
    json::object send(const std::string& id, const std::string& command) {
        json::object result;
        for (int attempt = 0; attempt < 5; ++attempt) {
            result = tool("send_input", {{"sessionId", id},
                                         {"command", command},
                                         {"rationale", "print a marker to see the shell works"}});
            if (!result.at("isError").as_bool() ||
                !text_of(result).starts_with(
                    "The session has produced output since your last `read_output`."))
                break;
        }
        return result;
    }

    runtime::Runtime rt{2, 1};
};

TEST_F(SharedTerminal, TheBannerThenTheTypedBytesInTheShellsOutput) {
    ok("mcp_set_mode", {{"mode", "dangerous"}});
    type("t", "echo ready-$((1+1))\n");
    ASSERT_TRUE(wait_output("t", "ready-2\r\n"));
    (void)tool("describe_session", {{"sessionId", "t"}});
    (void)read_until("t", "ready-2");
    auto sent = send("t", "echo agent-$((6*7))");
    ASSERT_FALSE(sent.at("isError").as_bool()) << text_of(sent);
    ASSERT_TRUE(wait_output("t", "agent-42\r\n", 60s)) << output("t");
    const std::string shown = output("t");
    const auto banner = shown.find(kBanner);
    const auto echo = shown.find("echo agent-$((6*7))", banner);
    const auto result = shown.find("agent-42\r\n", echo);
    ASSERT_NE(banner, std::string::npos) << shown;
    EXPECT_NE(echo, std::string::npos) << shown;
    EXPECT_NE(result, std::string::npos) << shown;
    auto seen = read_until("t", "agent-42");
    EXPECT_EQ(std::string_view(seen.at("output").as_string()).find("AI \u00b7"), std::string_view::npos);
}

TEST_F(SharedTerminal, ARealPasswordPromptRefusesInput) {
    ok("mcp_set_mode", {{"mode", "dangerous"}});
    // The prompt's text is put together by the shell, so that the echo of the typed line (which
    // comes first) does not hold it.
    type("t", "read -s -p \"[sudo] password for $(printf test): \" x; echo got-${#x}-chars\n");
    ASSERT_TRUE(wait_output("t", "[sudo] password for test: "));
    (void)tool("describe_session", {{"sessionId", "t"}});
    auto view = read_until("t", "[sudo] password for test: ");
    EXPECT_TRUE(view.at("awaitingSecretPrompt").as_bool()) << json::serialize(view);
    auto refused = send("t", "hunter2");
    EXPECT_TRUE(refused.at("isError").as_bool());
    EXPECT_EQ(
        text_of(refused),
        "Terminal echo is off, which means a password or other secret is being typed right now. Input is "
        "refused. Ask the user to type it themselves.");
    type("t", "\n");
    EXPECT_TRUE(wait_output("t", "got-0-chars")) << output("t");
}

TEST_F(SharedTerminal, NoFailedApprovalTypesAnything) {
    type("t", "echo ready-$((1+1))\n");
    ASSERT_TRUE(wait_output("t", "ready-2\r\n"));
    (void)tool("describe_session", {{"sessionId", "t"}});
    (void)read_until("t", "ready-2");
    auto answer_next_question = [&](bool approved) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            auto questions = payloads("mcp-confirm-request");
            if (!questions.empty()) {
                auto id = json::parse(questions.back()).as_object().at("promptId").as_string();
                ok("mcp_confirm_response", {{"prompt_id", id}, {"approved", approved}});
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no question";
    };
    // Rejected by the user.
    auto rejected = std::async(std::launch::async, [&] { return send("t", "echo rejected-$((6*7))"); });
    answer_next_question(false);
    EXPECT_TRUE(text_of(rejected.get()).starts_with("The user rejected this command."));
    // A guessed prompt id changes nothing.
    ok("mcp_confirm_response", {{"prompt_id", "00000000-0000-4000-8000-000000000000"}, {"approved", true}});
    // Not answered in time.
    auto unanswered = send("t", "echo unanswered-$((6*7))");
    EXPECT_TRUE(text_of(unanswered).starts_with("The user rejected this command."));
    // The server stopped while the question is open.
    const std::size_t asked = payloads("mcp-confirm-request").size();
    auto stopped = std::async(std::launch::async, [&] { return send("t", "echo stopped-$((6*7))"); });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (payloads("mcp-confirm-request").size() == asked && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    ok("mcp_stop");
    EXPECT_TRUE(text_of(stopped.get()).starts_with("The user rejected this command."));
    type("t", "echo after-$((1+2))\n");
    ASSERT_TRUE(wait_output("t", "after-3\r\n"));
    const std::string shown = output("t");
    for (const char* marker : {"rejected-42", "unanswered-42", "stopped-42"})
        EXPECT_EQ(shown.find(marker), std::string::npos) << marker;
}

TEST_F(SharedTerminal, TheBannerThenTheTypedBytesInALocalTerminal) {
    ok("mcp_set_mode", {{"mode", "dangerous"}});
    ok("pty_spawn", {{"id", "p1"},
                     {"shell", "/bin/bash"},
                     {"args", json::array{"--norc", "--noprofile"}},
                     {"cols", 100},
                     {"rows", 30}});
    ok("mcp_share_session",
       {{"session_id", "p1"}, {"kind", "local"}, {"host", "localhost"}, {"username", ""}});
    auto local_output = [&] {
        std::string text;
        for (const auto& payload : payloads("pty-data-p1")) text += json::parse(payload).as_string();
        return text;
    };
    json::array bytes;
    // The marker is worked out by the shell: the echo of the typed line does not hold it.
    for (char c : std::string("echo up-$((1+1))\n")) bytes.emplace_back(static_cast<int>(c));
    ok("pty_write", {{"id", "p1"}, {"data", std::move(bytes)}});
    (void)tool("describe_session", {{"sessionId", "p1"}});
    (void)read_until("p1", "up-2");
    auto sent = send("p1", "echo local-$((6*7))");
    ASSERT_FALSE(sent.at("isError").as_bool()) << text_of(sent);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (local_output().find("local-42\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    const std::string shown = local_output();
    const auto banner = shown.find(kBanner);
    const auto echo = shown.find("echo local-$((6*7))", banner);
    const auto result = shown.find("local-42\r\n", echo);
    ASSERT_NE(banner, std::string::npos) << shown;
    EXPECT_NE(echo, std::string::npos) << shown;
    EXPECT_NE(result, std::string::npos) << shown;
    ok("pty_close", {{"id", "p1"}});
}

}  // namespace
}  // namespace quorv::ipc::testing
