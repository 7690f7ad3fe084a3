// The jump chain of a configuration against ssh itself: `ssh -v` names the Host block it applies
// for each hop as it starts the hop's own ssh (the last hop of a list through "-J" with the
// others, a single hop through its own ProxyJump), so the blocks it applies after the target's,
// read backwards, are the hops in the order they are connected. Every host points at a port
// nothing listens on: the innermost hop fails at once and nothing leaves the machine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "ssh/sshconf/jump_chain.hpp"

namespace quorv::ssh::sshconf {
namespace {

// The blocks `ssh -v` applied for the hops of `alias`, first connected first.
std::vector<std::string> ssh_chain(const std::filesystem::path& config, const std::string& alias) {
    auto run = testpeers::run(
        {"ssh", "-v", "-F", config.string(), "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", alias, "true"});
    std::vector<std::string> applied;
    std::istringstream in(run.output);
    const std::string marker = "Applying options for ";
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // ssh -v ends its lines with CR LF
        const auto at = line.find(marker);
        if (at != std::string::npos) applied.push_back(line.substr(at + marker.size()));
    }
    if (applied.empty()) return {"(ssh gave: " + run.output + ")"};
    applied.erase(applied.begin());  // the target's own block
    std::reverse(applied.begin(), applied.end());
    return applied;
}

TEST(JumpChainOracle, HopsComeInTheOrderSshConnectsThem) {
    const std::string port = std::to_string(testpeers::free_port());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> blocks;  // alias, ProxyJump ("" none)
    };
    const std::vector<Case> cases{
        {"nested single hop", {{"target", "a"}, {"a", "b"}, {"b", ""}}},
        {"list whose last hop has its own jump",
         {{"target", "a,b"}, {"a", "d"}, {"b", "c"}, {"c", ""}, {"d", ""}}},
        {"three hops", {{"target", "a,b,c"}, {"a", ""}, {"b", "x"}, {"c", "y"}, {"x", ""}, {"y", ""}}},
        {"hop with a port and a user", {{"target", "u@a:" + port}, {"a", "b"}, {"b", ""}}},
    };
    testpeers::TempDir dir{"quorv-jump-oracle"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const auto& [alias, jump] : c.blocks) {
            text += fmt::format("Host {}\n    HostName 127.0.0.1\n    Port {}\n", alias, port);
            if (!jump.empty()) text += "    ProxyJump " + jump + "\n";
        }
        const auto config = dir.path() / "config";
        std::ofstream(config) << text;
        SystemConfigEnv env(std::vector<std::string>{});
        const StoredConfig stored{"target", {StoredConfigFile{config.string(), text, true}}};
        std::vector<std::string> ours;
        for (const JumpHost& hop : imported_jump_chain(stored, env)) ours.push_back(hop.alias);
        EXPECT_EQ(ours, ssh_chain(config, "target")) << text;
    }
}

}  // namespace
}  // namespace quorv::ssh::sshconf
