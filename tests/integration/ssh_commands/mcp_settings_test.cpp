// The MCP server's stored choices when the store refuses a write (its vault file held by another
// writer): the command says so, and what is in use stays what is stored; a locked vault stores
// nothing and is no failure.
#include <boost/json/parse.hpp>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "fixture.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// Holds the write lock of every vault file of `data_dir` (readers still read) until it is dropped.
class HeldVaultFiles {
  public:
    explicit HeldVaultFiles(const fs::path& data_dir) : marker_(data_dir / "held") {
        std::string command =
            "/usr/bin/python3 -c \"import sqlite3, sys\n"
            "held = [sqlite3.connect(p, isolation_level=None) for p in sys.argv[2:]]\n"
            "[c.execute('BEGIN IMMEDIATE') for c in held]\n"
            "open(sys.argv[1], 'w').close()\n"
            "sys.stdin.read()\" '" +
            marker_.string() + "'";
        for (const auto& entry : fs::directory_iterator(data_dir / "vaults"))
            if (entry.path().extension() == ".db") command += " '" + entry.path().string() + "'";
        pipe_ = ::popen(command.c_str(), "w");
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (pipe_ && !fs::exists(marker_) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(10ms);
    }
    ~HeldVaultFiles() {
        if (pipe_) ::pclose(pipe_);
        fs::remove(marker_);
    }
    bool held() const { return fs::exists(marker_); }

  private:
    fs::path marker_;
    std::FILE* pipe_ = nullptr;
};

class McpStoredSettings : public SshCommands {
  protected:
    void SetUp() override {
        SshCommands::SetUp();
        if (IsSkipped()) return;
        quorv::test::unlock_with_random_keys(*state, shell->runtime());
        // The settings vault exists from here on.
        first = ok("mcp_regenerate_token").as_object();
    }
    json::object status() { return ok("mcp_status").as_object(); }

    json::object first;
};

TEST_F(McpStoredSettings, AWriteTheStoreRefusesIsAnsweredAndNothingChanges) {
    const json::value agents = ok("mcp_list_agents");
    std::string other_agent;
    for (const json::value& agent : agents.as_array())
        if (agent.at("id").as_string() != first.at("agentId").as_string())
            other_agent = std::string(agent.at("id").as_string());
    ASSERT_FALSE(other_agent.empty());
    const json::string mode_before = first.at("mode").as_string();
    const char* other_mode = mode_before == "dangerous" ? "ask" : "dangerous";
    struct Case {
        const char* command;
        json::object args;
        const char* sentence;
    };
    const Case cases[] = {
        {"mcp_regenerate_token", {}, "Could not persist the regenerated MCP token: "},
        {"mcp_set_mode", {{"mode", other_mode}}, "Could not persist MCP setting mcp_mode: "},
        {"mcp_set_agent", {{"agent_id", other_agent}}, "Could not persist MCP setting mcp_agent: "},
        {"mcp_start", {{"port", 0}}, "Could not persist MCP setting mcp_enabled: "},
    };
    for (const Case& c : cases) {
        std::string answer;
        {
            HeldVaultFiles held(home.data_dir());
            ASSERT_TRUE(held.held());
            answer = rejected(c.command, c.args);
        }
        EXPECT_EQ(answer.rfind(c.sentence, 0), 0u) << c.command << ": " << answer;
        const json::object now = status();
        EXPECT_EQ(now.at("token"), first.at("token")) << c.command;
        EXPECT_EQ(now.at("mode"), first.at("mode")) << c.command;
        EXPECT_EQ(now.at("agentId"), first.at("agentId")) << c.command;
        EXPECT_EQ(now.at("enabled"), json::value(false)) << c.command;
    }
    // With the store free again the same commands are taken.
    const json::object regenerated = ok("mcp_regenerate_token").as_object();
    EXPECT_NE(regenerated.at("token"), first.at("token"));
    EXPECT_EQ(ok("mcp_set_mode", {{"mode", other_mode}}).at("mode"), json::value(other_mode));
    EXPECT_EQ(ok("mcp_start", {{"port", 0}}).at("enabled"), json::value(true));
    (void)ok("mcp_stop");
}

}  // namespace
}  // namespace quorv::ipc::testing
