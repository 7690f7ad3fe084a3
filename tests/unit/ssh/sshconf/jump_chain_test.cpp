// The jump chain of a stored configuration: the hops in the order ssh reaches them (the last hop
// of a list through the ones before it, a single hop through its own ProxyJump), each resolved
// from its own Host block; and the options each hop of a connection is resolved with.
#include "ssh/sshconf/jump_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::ssh::sshconf {
namespace {

constexpr const char* kConfig = R"(Host target
    HostName target.example
    HostKeyAlias target-key
    ProxyJump a,b
Host single
    HostName single.example
    ProxyJump a
Host a
    HostName a.example
    Port 2201
    User ann
    ProxyJump d
Host b
    HostName b.example
    HostKeyAlias b-key
    ProxyJump c
Host c
    HostName c.example
Host d
    HostName d.example
Host loop
    ProxyJump loop2
Host loop2
    ProxyJump loop
)";

StoredConfig stored(std::string alias) {
    return StoredConfig{std::move(alias), {StoredConfigFile{"/home/u/.ssh/config", kConfig, true}}};
}

std::vector<std::string> aliases(const std::vector<JumpHost>& chain) {
    std::vector<std::string> out;
    for (const JumpHost& hop : chain) out.push_back(hop.alias);
    return out;
}

TEST(JumpChain, HopsComeInTheOrderSshReachesThem) {
    struct Case {
        std::string alias;
        std::vector<std::string> expected;
    };
    // "ProxyJump a,b" is "ssh -J a -W ... b": b's own ProxyJump (c) is not used, a's (d) is.
    const std::vector<Case> cases{
        {"target", {"d", "a", "b"}},
        {"single", {"d", "a"}},
        {"c", {}},
        {"loop", {"loop2"}},
    };
    for (const Case& c : cases) {
        SystemConfigEnv env(std::vector<std::string>{});
        EXPECT_EQ(aliases(imported_jump_chain(stored(c.alias), env)), c.expected) << c.alias;
    }
    SystemConfigEnv env(std::vector<std::string>{});
    const auto chain = imported_jump_chain(stored("target"), env);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].host, "a.example");
    EXPECT_EQ(chain[1].port, 2201);
    EXPECT_EQ(chain[1].user, "ann");
    EXPECT_EQ(chain[2].host, "b.example");
}

TEST(JumpChain, EachHopIsResolvedFromItsOwnHostBlock) {
    SystemConfigEnv env(std::vector<std::string>{});
    const auto chain = imported_jump_chain(stored("target"), env);
    ASSERT_EQ(chain.size(), 3u);
    SessionOptionsInput input;
    input.imported = stored("target");
    input.lines = {"Compression yes"};
    input.lines_checked = true;
    std::vector<JumpHostAddress> hops;
    for (const JumpHost& hop : chain) hops.push_back({hop.host, hop.port, hop.user});
    hops.push_back({"elsewhere.example", 22, "zed"});  // not in the configuration's chain
    const auto inputs = jump_host_inputs(&input, hops);
    ASSERT_EQ(inputs.size(), 4u);
    const std::vector<std::string> expected{"d", "a", "b", "elsewhere.example"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_TRUE(inputs[i] && inputs[i]->imported) << i;
        EXPECT_EQ(inputs[i]->imported->alias, expected[i]);
        EXPECT_TRUE(inputs[i]->lines.empty());
    }
    // The hop b is checked under its own HostKeyAlias, not the target's.
    const SessionOptions b = build_session_options(&*inputs[2], "b.example", 22, "", true);
    ASSERT_TRUE(b.host_keys);
    EXPECT_EQ(b.host_keys->host_key_alias, std::optional<std::string>("b-key"));
    const SessionOptions a = build_session_options(&*inputs[1], "a.example", 2201, "ann", true);
    ASSERT_TRUE(a.host_keys);
    EXPECT_FALSE(a.host_keys->host_key_alias);

    // Without an imported configuration the hops take the connection's options as they are.
    SessionOptionsInput lines_only;
    lines_only.lines = {"Compression yes"};
    const auto plain = jump_host_inputs(&lines_only, hops);
    EXPECT_EQ(plain.at(0)->lines, lines_only.lines);
    EXPECT_FALSE(jump_host_inputs(nullptr, hops).at(0));
}

}  // namespace
}  // namespace quorv::ssh::sshconf
