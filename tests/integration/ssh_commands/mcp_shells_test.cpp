// The MCP server against local terminals in bash (with and without bracketed paste), dash, zsh and
// fish, shared with an agent under auto_safe. A command goes unasked only at the shell's prompt:
// never into a pager whose last line ends like a prompt ("notes#"), and, in a shell that sends no
// marks, only once the prompt that stood before the agent's last command is back. And what the
// shells print of secrets typed at the prompt (export, declare -x, fish's set) and what credential
// files show reaches the agent masked.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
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

struct Shell {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string setup;  // typed first: the prompt, a pager that keeps the screen (LESS=-X)
    std::string prompt;
    bool marks;  // whether the shell switches bracketed paste around its command line
    std::string exports;
    std::string listing;
};

const std::string kPosixExports = "export NAME_PASSWORD=hunter2-typed DB_PASS='two words-s3cret'";
const std::string kPosixListing = "export -p | grep -e NAME_PASSWORD -e DB_PASS";

const Shell kShells[] = {
    {"bash",
     "/bin/bash",
     {"--norc", "--noprofile"},
     "PS1='bash$ '; export LESS=-X",
     "bash$ ",
     true,
     kPosixExports,
     kPosixListing},
    {"bash_without_marks",
     "/bin/bash",
     {"--norc", "--noprofile"},
     "bind 'set enable-bracketed-paste off'; PS1='bash$ '; export LESS=-X",
     "bash$ ",
     false,
     kPosixExports,
     kPosixListing},
    {"dash",
     "/bin/dash",
     {"-i"},
     "PS1='dash$ '; export LESS=-X",
     "dash$ ",
     false,
     kPosixExports,
     kPosixListing},
    {"zsh", "/bin/zsh", {"-f"}, "PS1='zsh> '; export LESS=-X", "zsh> ", true, kPosixExports, kPosixListing},
    {"fish",
     "/usr/bin/fish",
     {},
     "function fish_prompt; echo -n 'fish> '; end; set -gx LESS -X",
     "fish> ",
     true,
     "set -gx NAME_PASSWORD hunter2-typed; set -gx DB_PASS 'two words-s3cret'",
     "set -x | grep -e NAME_PASSWORD -e DB_PASS"},
};

struct Sent {
    bool asked = false;
    json::object result;
};

class SharedShell : public SshCommands, public ::testing::WithParamInterface<Shell> {
  protected:
    void SetUp() override {
        const Shell& shell = GetParam();
        if (!std::filesystem::exists(shell.program))
            QUORV_SKIP_UNLESS_CI(std::string(shell.program) + " is not installed");
        state->slot<mcp::McpArea>().state = std::make_shared<mcp::McpState>();
        ok("mcp_set_agent", {{"agent_id", "linux-administrator"}});
        ok("mcp_start", {{"port", 0}});
        ok("mcp_set_mode", {{"mode", "auto_safe"}});
        json::array args;
        for (const std::string& a : shell.args) args.emplace_back(a);
        ok("pty_spawn", {{"id", "p"}, {"shell", shell.program}, {"args", args}, {"cols", 100}, {"rows", 30}});
        ok("mcp_share_session",
           {{"session_id", "p"}, {"kind", "local"}, {"host", "localhost"}, {"username", ""}});
        work = std::filesystem::temp_directory_path() / ("quorv-mcp-shells-" + std::to_string(::getpid()));
        std::filesystem::create_directories(work);
        // The user sets the shell up; the marker is worked out by the shell, so its echo does not hold it.
        user_types(shell.setup + "\n");
        user_types("printf 'rea%s\\n' dy-2\n");
        (void)tool("describe_session", {{"sessionId", "p"}});
        ASSERT_TRUE(view_until([](std::string_view v) {
            return v.find("ready-2\n") != std::string_view::npos;
        })) << screen();
        ASSERT_TRUE(at_prompt()) << screen();
    }
    void TearDown() override {
        if (!work.empty()) std::filesystem::remove_all(work);
        (void)call("pty_close", {{"id", "p"}});
    }

    std::shared_ptr<mcp::McpState> mcp() { return state->slot<mcp::McpArea>().state; }

    void user_types(const std::string& text) {
        json::array bytes;
        for (unsigned char c : text) bytes.emplace_back(static_cast<int>(c));
        ok("pty_write", {{"id", "p"}, {"data", std::move(bytes)}});
    }
    // What the user's terminal shows of the shell so far.
    std::string screen() const {
        std::string text;
        for (const auto& payload : payloads("pty-data-p")) text += json::parse(payload).as_string();
        return text;
    }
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
    std::string view() {
        auto read =
            json::parse(text_of(tool("read_output", {{"sessionId", "p"}, {"lines", 500}}))).as_object();
        return std::string(read.at("output").as_string());
    }
    // Reads as the agent does until `done` holds for what it sees (at most 60 s).
    template <class Done>
    bool view_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            if (done(view())) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Reads until a command's output `needle` has come and the prompt after it.
    bool prompt_after(std::string_view needle) {
        const std::string prompt = GetParam().prompt;
        return view_until([&](std::string_view v) {
            const auto at = v.rfind(needle);
            return at != std::string_view::npos && v.ends_with(prompt) &&
                   v.size() >= at + needle.size() + prompt.size();
        });
    }
    bool at_prompt() {
        const std::string prompt = GetParam().prompt;
        return view_until([&](std::string_view v) { return v.ends_with(prompt); });
    }
    // Sends as an agent does (again after a refusal for output it had not read); a question that
    // comes is answered with `approve`.
    Sent send(const std::string& command, bool approve) {
        const std::size_t questions = payloads("mcp-confirm-request").size();
        auto answer = std::async(std::launch::async, [this, command] {
            json::object result;
            for (int attempt = 0; attempt < 5; ++attempt) {
                (void)view();
                result = tool("send_input", {{"sessionId", "p"},
                                             {"command", command},
                                             {"rationale", "look at the state of this host"}});
                if (!result.at("isError").as_bool() ||
                    !text_of(result).starts_with(
                        "The session has produced output since your last `read_output`."))
                    break;
            }
            return result;
        });
        Sent sent;
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (answer.wait_for(5ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < give_up) {
            auto asked = payloads("mcp-confirm-request");
            if (asked.size() > questions) {
                sent.asked = true;
                auto id = json::parse(asked.back()).as_object().at("promptId").as_string();
                ok("mcp_confirm_response", {{"prompt_id", id}, {"approved", approve}});
                break;
            }
        }
        sent.result = answer.get();
        return sent;
    }

    runtime::Runtime rt{2, 1};
    std::filesystem::path work;
};

TEST_P(SharedShell, NothingIsTypedUnaskedIntoAPagerAndAFreshPromptStillTakesCommands) {
    const Shell& shell = GetParam();
    // No shell has shown a prompt the server can trust before a command of the agent ran there.
    Sent first = send("uname -s", true);
    EXPECT_TRUE(first.asked) << text_of(first.result);
    ASSERT_FALSE(first.result.at("isError").as_bool()) << text_of(first.result);
    ASSERT_TRUE(prompt_after("Linux\n")) << screen();
    // Learnt from it, the prompt takes the next one unasked, behind `command`. Bash whose marks were
    // switched off after its first prompt still holds an "off" mark last, as while a command runs:
    // it asks as long as that mark is on the screen the server keeps.
    const bool stale_mark = std::string_view(shell.name) == "bash_without_marks";
    Sent second = send("uname -m", true);
    EXPECT_EQ(second.asked, stale_mark) << ::testing::PrintToString(screen());
    ASSERT_FALSE(second.result.at("isError").as_bool()) << text_of(second.result);
    ASSERT_TRUE(prompt_after("x86_64\n")) << screen();
    if (!stale_mark) {
        EXPECT_NE(screen().find("command uname -m"), std::string::npos) << screen();
    }

    // A pager whose first screen ends with its file's name, which ends like a root prompt.
    const std::filesystem::path notes = work / "notes#";
    {
        std::ofstream out(notes);
        for (int i = 0; i < 200; ++i) out << "line " << i << "\n";
    }
    Sent pager = send("less " + notes.string(), true);
    ASSERT_FALSE(pager.result.at("isError").as_bool()) << text_of(pager.result);
    ASSERT_TRUE(view_until([&](std::string_view v) { return v.ends_with(notes.string()); })) << screen();
    const std::size_t shown = screen().size();
    Sent into_pager = send("ls -l", false);
    EXPECT_TRUE(into_pager.asked) << "typed into the pager unasked: " << text_of(into_pager.result);
    EXPECT_TRUE(text_of(into_pager.result).starts_with("The user rejected this command."))
        << text_of(into_pager.result);
    EXPECT_EQ(screen().find("ls -l", shown), std::string::npos) << "the rejected command was typed";
    user_types("q");
    EXPECT_TRUE(at_prompt()) << screen();
}

TEST_P(SharedShell, SecretsTheShellAndFilesPrintReachTheAgentMasked) {
    const Shell& shell = GetParam();
    const std::filesystem::path creds = work / "creds.txt";
    {
        std::ofstream out(creds);
        out << "db.internal:5432:app:deploy:pgpass-s3cret\n"
               "machine api.example.com login bob password netrc-s3cret\n"
               "{\"auths\": {\"reg.example\": {\"auth\": \"ZG9ja2VyLXMzY3JldA==\"}}}\n"
               "    client-key-data: a3ViZS1rZXktczNjcmV0\n"
               "    token: kube-token-s3cret\n"
               "vault hvs.CAESIvaultS3cretvaultS3cretvault\n"
               "//registry.npmjs.org/:_authToken=npm-s3cret\n"
               "-----BEGIN PGP PRIVATE KEY BLOCK-----\n"
               "lQOYBGpgpS3cretLine\n"
               "-----END PGP PRIVATE KEY BLOCK-----\n"
               "curl -H 'Authorization: raw-auth-s3cret' https://api.example.com\n"
               "redis://:url-s3cret@cache:6379/0\n"
               "end of creds\n";
    }
    // The user types the secrets at the prompt, lists them as the shell prints them, and shows the file.
    user_types(shell.exports + "\n");
    user_types(shell.listing + "\n");
    user_types("cat " + creds.string() + "\n");
    ASSERT_TRUE(view_until([](std::string_view v) {
        return v.find("end of creds") != std::string_view::npos;
    })) << screen();
    ASSERT_TRUE(at_prompt()) << screen();
    const std::string seen = view();
    const std::string all = screen();
    for (const char* secret :
         {"hunter2-typed", "words-s3cret", "pgpass-s3cret", "netrc-s3cret",
          "ZG9ja2VyLXMzY3JldA==", "a3ViZS1rZXktczNjcmV0", "kube-token-s3cret", "hvs.CAESIvault", "npm-s3cret",
          "lQOYBGpgpS3cretLine", "raw-auth-s3cret", "url-s3cret"}) {
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " reached the agent:\n" << seen;
        // The user's own terminal shows it all.
        EXPECT_NE(all.find(secret), std::string::npos) << secret;
    }
    for (const char* kept : {"login bob", "db.internal:5432:app:deploy:", "end of creds", "NAME_PASSWORD"})
        EXPECT_NE(seen.find(kept), std::string::npos) << kept << " was lost:\n" << seen;
}

INSTANTIATE_TEST_SUITE_P(Shells, SharedShell, ::testing::ValuesIn(kShells),
                         [](const ::testing::TestParamInfo<Shell>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorv::ipc::testing
