// The rules of forwarding as tables: idle limits by channel type, PermitRemoteOpen, the listen
// addresses of a bind host, the texts of forwards, and which server-opened channels are taken.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/runtime.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/local_forward.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::forwarding::test {
namespace {

using namespace std::chrono_literals;
using sshconf::ChannelTimeout;
using sshconf::DynamicTarget;
using sshconf::SocketPath;
using sshconf::TcpListen;
using sshconf::TcpTarget;

// Seconds are a double so that a limit can have a fraction: 90.5 has to come out as 90500 ms.
ChannelTimeout entry(std::string pattern, double seconds) {
    return ChannelTimeout{std::move(pattern), std::chrono::duration<double>(seconds)};
}

TEST(ChannelIdleTimeout, TheFirstMatchingEntryDecides) {
    struct Case {
        std::vector<ChannelTimeout> entries;
        std::string type;
        // An empty limit means that the channel may stay idle for as long as it likes.
        IdleLimit expected;
    };
    // "*tcpip" reaches "dynamic-tcpip" by its wildcard, while plain "direct-tcpip" does not.
    // "global" fits the types tried here, so its place in the list matters: for "x11-connection"
    // the entries x11* = 60 and global = 300 give 60 s in that order and 300 s when swapped.
    const std::vector<Case> cases = {
        {{entry("direct-tcpip", 5)}, "dynamic-tcpip", std::nullopt},
        {{entry("direct-tcpip", 5)}, "direct-tcpip", 5s},
        {{entry("*tcpip", 7)}, "dynamic-tcpip", 7s},
        {{entry("global", 300)}, "dynamic-tcpip", 300s},
        {{entry("x11*", 60), entry("global", 300)}, "x11-connection", 60s},
        {{entry("x11*", 60), entry("global", 300)}, "forwarded-tcpip", 300s},
        {{entry("global", 300), entry("x11*", 60)}, "x11-connection", 300s},
        {{entry("Direct-tcpip", 5)}, "direct-tcpip", std::nullopt},  // letter case counts
        {{entry("agent-connection", 90.5)}, "agent-connection", 90500ms},
        {{}, "session", std::nullopt},
    };
    for (const auto& c : cases) {
        // The failure text names only the first pattern, and the check for an empty list keeps
        // `front()` from being called on the last case.
        EXPECT_EQ(channel_idle_timeout(c.entries, c.type), c.expected)
            << c.type << " against " << (c.entries.empty() ? "" : c.entries.front().type_pattern);
    }
}

// No list at all permits everything, an empty list permits nothing. In between, one matching entry
// is enough, and a "none" beside it does not take that away: {"NONE", "any"} permits db:5432.
TEST(RemoteOpenPermitted, EntriesPermitByHostPatternAndPort) {
    using Permit = std::optional<std::vector<std::string>>;
    struct Case {
        Permit permit;
        std::string host;
        std::uint16_t port;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "anything.example", 1, true},
        {Permit{std::vector<std::string>{}}, "db", 5432, false},
        {Permit{{"none"}}, "db", 5432, false},
        {Permit{{"NONE", "any"}}, "db", 5432, true},
        {Permit{{"Any"}}, "10.1.2.3", 9, true},
        {Permit{{"[::1]:22", "db*:5432"}}, "::1", 22, true},
        {Permit{{"[::1]:22", "db*:5432"}}, "DB-1", 5432, true},
        {Permit{{"[::1]:22", "db*:5432"}}, "::1", 2222, false},
        {Permit{{"10.0.0.5"}}, "10.0.0.5", 65535, true},
        {Permit{{"10.0.0.5:+80"}}, "10.0.0.5", 80, true},
        {Permit{{"10.0.0.5:080"}}, "10.0.0.5", 80, true},
        {Permit{{"10.0.0.5:99999"}}, "10.0.0.5", 34463, false},
        {Permit{{"10.0.0.5:"}}, "10.0.0.5", 80, false},
        {Permit{{"10.0.0.5:+"}}, "10.0.0.5", 80, false},
        {Permit{{"10.0.0.5:8a"}}, "10.0.0.5", 8, false},
        {Permit{{"10.0.0.5:*"}}, "10.0.0.5", 1234, true},
        {Permit{{"10.0.0.?:443"}}, "10.0.0.7", 443, true},
        {Permit{{"10.0.0.?:443"}}, "10.0.0.17", 443, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remote_open_permitted(c.permit, c.host, c.port), c.expected)
            << c.host << ":" << c.port << " under "
            << (c.permit && !c.permit->empty() ? c.permit->front() : "");
    }
}

// Address and port are joined by a blank, since a colon would run into those of an IPv6 address:
// "::1 8080".
std::vector<std::string> texts(const std::vector<boost::asio::ip::tcp::endpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints) out.push_back(e.address().to_string() + " " + std::to_string(e.port()));
    return out;
}

// The gateway setting counts only when no host is given: it turns the loopback pair into the
// wildcard pair. An empty host or "*" is the wildcard pair even with the setting off, and
// "localhost" stays on loopback even with it on.
TEST(ResolveBindAddresses, BindHostsGiveTheirAddressesInOrder) {
    using V = std::vector<std::string>;
    struct Case {
        std::optional<std::string> host;
        bool gateway_ports;
        V expected;
    };
    // IPv4 comes before IPv6 in each pair, and the comparison is by order. A name that does not
    // resolve gives an empty list instead of an error, so the caller has to treat "no addresses"
    // as its failure.
    const std::vector<Case> cases = {
        {std::nullopt, false, V{"127.0.0.1 8080", "::1 8080"}},
        {std::nullopt, true, V{"0.0.0.0 8080", ":: 8080"}},
        {std::string(""), false, V{"0.0.0.0 8080", ":: 8080"}},
        {std::string("*"), false, V{"0.0.0.0 8080", ":: 8080"}},
        {std::string("localhost"), true, V{"127.0.0.1 8080", "::1 8080"}},
        {std::string("10.1.2.3"), false, V{"10.1.2.3 8080"}},
        {std::string("::1"), false, V{"::1 8080"}},
        {std::string("no-such-host.invalid"), false, V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(resolve_bind_addresses(c.host, 8080, c.gateway_ports)), c.expected)
            << c.host.value_or("(none)");
}

TEST(ForwardTexts, DescribeAForward) {
    // A listener without a bind host is described by its port alone, and an IPv6 target is written
    // without brackets, as in "8080 -> ::1:80".
    EXPECT_EQ(describe_forward(ForwardSpec{TcpListen{std::nullopt, 1080}, DynamicTarget{}}), "1080 (SOCKS)");
    EXPECT_EQ(describe_forward(ForwardSpec{TcpListen{"127.0.0.1", 8080}, TcpTarget{"10.0.0.5", 80}}),
              "127.0.0.1:8080 -> 10.0.0.5:80");
    EXPECT_EQ(describe_forward(ForwardSpec{TcpListen{std::nullopt, 8080}, TcpTarget{"::1", 80}}),
              "8080 -> ::1:80");
    EXPECT_EQ(describe_forward(ForwardSpec{SocketPath{"/tmp/s"}, SocketPath{"/run/x"}}), "/tmp/s -> /run/x");
}

// A channel source for the entry points: counts the accepts; gives no channel, so nothing starts.
struct FakeAccept {
    int accepted = 0;
    client::AcceptChannel accept() {
        // The closure points back at this object, so the FakeAccept has to outlive the function it
        // hands out.
        return [this]() -> std::unique_ptr<client::Channel> {
            ++accepted;
            return nullptr;
        };
    }
};

// Each case must end in exactly one of two ways: one accept and no warning, or no accept and one
// warning.
TEST(ServerOpenedChannels, ForwardedTcpipIsTakenOnlyForAGrantThatCoversIt) {
    auto& log = quorv::test::LogCapture::get("info");
    ForwardingState state;
    state.add_grant(RemoteForwardGrant{"localhost", std::nullopt, TcpTarget{"127.0.0.1", 1}, 8080});
    state.add_grant(RemoteForwardGrant{"", std::nullopt, TcpTarget{"127.0.0.1", 1}, 8081});
    state.add_grant(RemoteForwardGrant{"0.0.0.0", std::nullopt, TcpTarget{"127.0.0.1", 1}, 8082});
    // The handler wants its state through a shared pointer, so the grants are carried over from a
    // snapshot of the first state.
    auto shared = std::make_shared<ForwardingState>();
    for (const auto& g : state.grants_snapshot()) shared->add_grant(g);
    struct Case {
        std::string address;
        std::uint32_t port;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", 8080, true},  {"::1", 8080, true},        {"192.0.2.1", 8080, true},
        {"127.0.0.1", 8081, true},  {"0.0.0.0", 8082, true},    {"127.0.0.1", 8082, false},
        {"127.0.0.1", 9999, false}, {"localhost", 8083, false},
    };
    for (const auto& c : cases) {
        FakeAccept fake;
        // The log is one capture for all cases. Without clearing it, an earlier refusal could be
        // counted again.
        log.clear();
        handle_forwarded_tcpip(shared, fake.accept(), c.address, c.port);
        EXPECT_EQ(fake.accepted, c.taken ? 1 : 0) << c.address << ":" << c.port;
        const std::string warning = "The server forwarded a connection for " + c.address + ":" +
                                    std::to_string(c.port) + ", which Quorv did not ask for; refused";
        EXPECT_EQ(log.count(warning), c.taken ? 0u : 1u) << c.address << ":" << c.port;
    }
}

TEST(ServerOpenedChannels, TheFirstMatchingGrantOfAPortServes) {
    ForwardingState state;
    state.add_grant(RemoteForwardGrant{"10.0.0.1", std::nullopt, TcpTarget{"first", 1}, 7000});
    state.add_grant(RemoteForwardGrant{"", std::nullopt, TcpTarget{"second", 2}, 7000});
    state.add_grant(RemoteForwardGrant{"localhost", std::nullopt, TcpTarget{"third", 3}, 7000});
    auto match = state.match_tcpip("127.0.0.1", 7000);
    ASSERT_TRUE(match);
    EXPECT_EQ(std::get<TcpTarget>(match->target).host, "second");
    EXPECT_EQ(std::get<TcpTarget>(state.match_tcpip("10.0.0.1", 7000)->target).host, "first");
}

TEST(ServerOpenedChannels, X11AndAgentChannelsAreRefusedWhenTheirForwardingIsOff) {
    auto& log = quorv::test::LogCapture::get("info");
    log.clear();
    // A state built without options has X11 and agent forwarding off.
    auto state = std::make_shared<ForwardingState>();
    FakeAccept x11;
    int relayed = 0;
    // Counts how often a channel gets as far as the relay; after a refusal it must not be called.
    X11ChannelHandler relay = [&](std::unique_ptr<client::Channel>, std::shared_ptr<const x11::X11Record>,
                                  IdleLimit) { ++relayed; };
    handle_x11_channel(state, relay, x11.accept());
    EXPECT_EQ(x11.accepted, 0);
    EXPECT_EQ(relayed, 0);
    EXPECT_EQ(log.count("The server opened an X11 channel, but X11 forwarding is off; refused"), 1u);

    FakeAccept agent;
    handle_agent_channel(state, agent.accept());
    EXPECT_EQ(agent.accepted, 0);
    EXPECT_EQ(log.count("The server opened an agent channel, but agent forwarding is off; refused"), 1u);

    ForwardingOptions on;
    on.agent = sshconf::AgentDefault{};
    // The options are changed on the same state, so the handler reads them anew for each channel
    // the server opens.
    state->set_options(on);
    FakeAccept agent_on;
    handle_agent_channel(state, agent_on.accept());
    EXPECT_EQ(agent_on.accepted, 1);
}

TEST(ForwardSetup, TunnelRequestsAreRefusedAsAWarningOrTheSetUpsError) {
    // There is no client behind this handle. That is enough here because the set-up answers the
    // tunnel request without the server, and no other forward is asked for.
    auto handle = std::make_shared<SharedConnection>(nullptr);
    ForwardingOptions options;
    options.tunnel = sshconf::TunnelRequest{};
    runtime::Runtime rt{1, 1};
    auto state = std::make_shared<ForwardingState>(options);
    auto setup = rt.block_on(setup_forwardings(handle, state));
    ASSERT_TRUE(setup) << setup.message();
    // Without ExitOnForwardFailure a forward that fails does not end the set-up; it only leaves a
    // notice that begins with "Warning: ".
    ASSERT_EQ(setup->notices.size(), 1u);
    EXPECT_TRUE(setup->notices[0].starts_with("Warning: Tunnel: Tunnel needs a tun device"))
        << setup->notices[0];

    options.exit_on_forward_failure = true;
    state->set_options(options);
    // The same request and the same reason, but now as the error of the whole set-up, without
    // "Warning: " and with the option named at the end.
    auto failed = rt.block_on(setup_forwardings(handle, state));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.message().starts_with("Tunnel: Tunnel needs a tun device")) << failed.message();
    EXPECT_TRUE(failed.message().ends_with(" (ExitOnForwardFailure)")) << failed.message();

    // With nothing asked for, the set-up succeeds and stays silent.
    auto empty = rt.block_on(setup_forwardings(handle, std::make_shared<ForwardingState>()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->notices.empty());
}

}  // namespace
}  // namespace quorv::ssh::forwarding::test
