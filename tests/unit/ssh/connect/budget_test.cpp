// The time budget of an attempt from the options that count for it, and what a connection's
// options become for the socket connect and for libssh.
#include <gtest/gtest.h>

#include <limits>

#include "ssh/connect/connect.hpp"
#include "ssh/connect/link.hpp"
#include "ssh/prompt/time_limit.hpp"

namespace quorv::ssh::connect {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Both fields are overwritten after the build, so an absent timeout or a count of 0 reaches the
// budget code just as the case states it.
sshconf::SessionOptions with(std::optional<std::chrono::seconds> timeout, std::uint32_t attempts) {
    auto o = sshconf::build_session_options(nullptr, "h", 22, "u", false);
    o.connect_timeout = timeout;
    o.connection_attempts = attempts;
    return o;
}

// The options hang on a pointer that a plain HopTarget leaves unset; the case of the bare hop
// further down relies on that difference.
HopTarget hop_with(std::optional<std::chrono::seconds> timeout, std::uint32_t attempts) {
    HopTarget h;
    h.host = "jump";
    h.options = std::make_shared<const sshconf::SessionOptions>(with(timeout, attempts));
    return h;
}

// The last check uses a timeout of about 4.6e9 s, which still fits in 64-bit nanoseconds (about
// 4.6e18 of 9.2e18). Multiplying it by the largest 32-bit attempt count is what overflows, so the
// product has to be capped and not merely the conversion.
TEST(ConnectBudget, FromTheOptionsThatCountForTheAttempt) {
    struct Case {
        const char* name;
        std::vector<HopTarget> hops;
        sshconf::SessionOptions target;
        nanoseconds budget;
    };
    // The base acts as a floor: 10 s gives the same 15 s as no timeout, while 60 s gives 76 s,
    // more than the timeout itself. With hops the target's 60 s and 4 attempts drop out, and so do
    // the second hop's 100 s and 9 attempts.
    const std::vector<Case> cases{
        {"direct, defaults", {}, with(std::nullopt, 1), 15s},
        {"direct, ConnectTimeout 60", {}, with(60s, 1), 76s},
        {"direct, ConnectTimeout 10", {}, with(10s, 1), 15s},
        {"direct, three attempts", {}, with(std::nullopt, 3), 63s},
        {"direct, no attempt counts as one", {}, with(std::nullopt, 0), 15s},
        {"jump, defaults", {hop_with(std::nullopt, 1)}, with(60s, 4), 30s},
        {"jump, the first hop's values", {hop_with(45s, 1), hop_with(100s, 9)}, with(60s, 4), 76s},
        {"jump, two attempts on the first hop", {hop_with(std::nullopt, 2)}, with(std::nullopt, 1), 92s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connect_budget(budget_options(c.hops, c.target), budget_base(c.hops)), c.budget) << c.name;
    // A hop without options of its own counts with the defaults.
    HopTarget bare;
    // The hop's missing options must not make the target's count instead: 30 s is the figure of
    // the row with a jump and defaults.
    EXPECT_EQ(connect_budget(budget_options({bare}, with(60s, 4)), budget_base({bare})), 30s);
    // Very large values saturate instead of wrapping.
    EXPECT_EQ(
        connect_budget(with(std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 2'000'000'000),
                            std::numeric_limits<std::uint32_t>::max()),
                       prompt::kDirectConnectBase),
        nanoseconds::max());
}

TEST(ConnectOptions, TheSocketAndTheClientTakeTheOptionsOfTheirConnection) {
    auto o = with(7s, 3);
    o.bind_address = "127.0.0.2";
    o.ip_qos_interactive = 0x10;
    o.ip_qos_bulk = 0x08;
    o.tcp_keep_alive = false;
    o.address_family = sshconf::AddressFamily::inet6;
    auto socket = detail::socket_options(o);
    EXPECT_EQ(socket.bind_address, "127.0.0.2");
    EXPECT_EQ(socket.connect_timeout, nanoseconds(7s));
    EXPECT_EQ(socket.connection_attempts, 3u);
    EXPECT_EQ(socket.ip_qos_interactive, 0x10u);
    EXPECT_EQ(socket.ip_qos_bulk, 0x08u);
    EXPECT_FALSE(socket.tcp_keep_alive);
    EXPECT_EQ(socket.address_family, net::AddressFamily::inet6);

    // Host, port and user differ from the "h", 22 and "u" inside the options, which shows that the
    // arguments win.
    auto settings = detail::client_settings("server", 2222, "alice", o, 2);
    const auto lists = sshconf::engine_lists(o);
    EXPECT_EQ(settings.host, "server");
    EXPECT_EQ(settings.port, 2222);
    EXPECT_EQ(settings.user, "alice");
    EXPECT_EQ(settings.kex, lists.kex);
    EXPECT_EQ(settings.host_key_algorithms, lists.host_key_algorithms);
    EXPECT_EQ(settings.ciphers, lists.ciphers);
    EXPECT_EQ(settings.macs, lists.macs);
    // Without this, the comparisons above would also pass if both sides came out empty.
    EXPECT_FALSE(settings.kex.empty());
    EXPECT_EQ(settings.log_verbosity, 2);

    EXPECT_FALSE(detail::proxy_command_setting(o));
    // The command is expected back with %h and %p still in it, so this step must not expand them.
    o.proxy_command = sshconf::ProxyCommandSpec{"nc %h %p", "alias", "key-alias", true};
    auto command = detail::proxy_command_setting(o);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, "nc %h %p");
    EXPECT_EQ(command->original_host, "alias");
    EXPECT_EQ(command->host_key_alias, "key-alias");
}

// The first two kinds put words of their own before the detail, and those are cut off. A rejected
// login is made without a detail, so its whole text has to remain instead of an empty string.
TEST(ConnectErrors, TheDetailOfAFailureIsItsTextWithoutTheKindsWords) {
    EXPECT_EQ(detail::failure_detail(SshError::connection_failed("Connection refused").to_error()),
              "Connection refused");
    EXPECT_EQ(detail::failure_detail(SshError::channel_error("open failed").to_error()), "open failed");
    EXPECT_EQ(detail::failure_detail(SshError::auth_rejected().to_error()), SshError::auth_rejected().text());
}

}  // namespace
}  // namespace quorv::ssh::connect
