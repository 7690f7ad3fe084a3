// The route lines of a session's option lines, and the network lists of "Match localnetwork" as the
// resolver reads them.
#include <gtest/gtest.h>

#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/route_lines.hpp"

namespace quorv::ssh::sshconf {
namespace {

// Keywords match without regard to case, but their spelling is returned as typed. Repeats are
// kept: both HostName lines come back, in order, and no first-value rule is applied.
TEST(RouteLines, OnlyHostNameProxyJumpAndProxyCommandInLineOrderAsWritten) {
    EXPECT_TRUE(route_option_lines({}).empty());
    EXPECT_TRUE(route_option_lines({"", "   ", "# HostName x"}).empty());
    EXPECT_EQ(route_option_lines({"HostName a.example", "  proxyjump  bastion", "PROXYCOMMAND=nc %h %p",
                                  "Port 22", "HostName b.example"}),
              (std::vector<RouteLine>{{"HostName", "a.example"},
                                      {"proxyjump", "bastion"},
                                      {"PROXYCOMMAND", "nc %h %p"},
                                      {"HostName", "b.example"}}));
    // The whole keyword has to match, so neither the shorter "Host" nor the longer "HostNameX"
    // counts.
    EXPECT_TRUE(route_option_lines({"Host x", "HostNameX y", "ProxyJumps z", "  #ProxyJump q"}).empty());
    EXPECT_EQ(route_option_lines({"\"HostName\" quoted"}), (std::vector<RouteLine>{{"HostName", "quoted"}}));
}

// The line status of one "Match localnetwork" line resolved for a host.
std::pair<LineRecord::Status, std::string> localnetwork(const std::string& list) {
    // A fixed machine whose single address is 10.1.2.3. It has no files, variables or name lookups
    // and refuses commands, so the result depends on the network list alone.
    struct NoMachine : ConfigEnv {
        std::string home_dir() override { return "/home/u"; }
        std::string user_name() override { return "u"; }
        std::string user_id() override { return "1000"; }
        std::string host_name() override { return "m"; }
        std::string system_config_dir() override { return "/etc/ssh"; }
        std::optional<std::string> read_file(const std::string&) override { return std::nullopt; }
        std::vector<std::string> glob(const std::string&) override { return {}; }
        std::optional<std::string> env_var(const std::string&) override { return std::nullopt; }
        std::vector<LocalAddress> local_addresses() override {
            LocalAddress a;
            a.bytes = {10, 1, 2, 3};
            return {a};
        }
        Result<bool> run_command(const std::string&) override { return make_error("not approved"); }
        std::optional<std::string> resolve_host(const std::string&) override { return std::nullopt; }
    } env;
    // The User line sits inside the Match block, so its value tells whether the block applied.
    const std::vector<ConfigFileInput> files = {
        {"/cfg", "Match localnetwork " + list + "\n  User matched\n", true}};
    const ResolvedHostConfig r = resolve_host_config(files, HostConfigRequest{"h", {}, std::nullopt}, env);
    for (const LineRecord& line : r.lines)
        if (line.keyword == "Match") {
            // The second half of the pair has two meanings: the message for a line in error,
            // otherwise the resolved user, with "-" when the block did not apply.
            const auto user = r.options.first(Keyword::User);
            return {line.status, line.status == LineRecord::Status::error ? line.message
                                                                          : std::string(user.value_or("-"))};
        }
    // The status differs from both that the tests expect, so a missing Match record fails them.
    return {LineRecord::Status::ignored, "no Match line"};
}

TEST(NetworkLists, NetworksInOrderOrTheFirstBadPieceNamed) {
    using S = LineRecord::Status;
    EXPECT_EQ(localnetwork("192.168.0.0/16,10.0.0.0/8"), std::pair(S::structure, std::string("matched")));
    EXPECT_EQ(localnetwork("192.168.0.0/16"), std::pair(S::structure, std::string("-")));
    EXPECT_EQ(localnetwork("0.0.0.0/0"), std::pair(S::structure, std::string("matched")));
    // Without a prefix length the address has to be equal.
    EXPECT_EQ(localnetwork("10.1.2.3"), std::pair(S::structure, std::string("matched")));
    EXPECT_EQ(localnetwork("10.0.0.0/08"), std::pair(S::structure, std::string("matched")));
    // A zero-length IPv6 prefix still does not cover an IPv4 address.
    EXPECT_EQ(localnetwork("::/0"), std::pair(S::structure, std::string("-")));
    for (const auto& [list, piece] :
         std::vector<std::pair<std::string, std::string>>{{"10.0.0.0/8,", ""},
                                                          {"192.168.1.1/24", "192.168.1.1/24"},
                                                          {"10.0.0.0/33", "10.0.0.0/33"},
                                                          {"10.0.0.0/", "10.0.0.0/"},
                                                          {"10.0.0.0/+8", "10.0.0.0/+8"},
                                                          {"[::1]", "[::1]"},
                                                          {"10.0.0.0/8,,10.0.0.0/8", ""}}) {
        const auto [status, message] = localnetwork(list);
        EXPECT_EQ(status, S::error) << list;
        EXPECT_NE(message.find("invalid network \"" + piece + "\""), std::string::npos)
            << list << ": " << message;
    }
}

}  // namespace
}  // namespace quorv::ssh::sshconf
