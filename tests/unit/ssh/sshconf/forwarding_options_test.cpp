// The forwarding settings' value rules: bind mask, X11 time-out, channel time-outs, PermitRemoteOpen,
// ClearAllForwardings, and the SendEnv text that accepts the patterns.
#include <gtest/gtest.h>

#include "ssh/sshconf/forwarding_options.hpp"
#include "ssh/sshconf/transport_config.hpp"

namespace quorv::ssh::sshconf {
namespace {

TEST(ForwardingOptions, ValueRules) {
    // The masks are octal. Reading stops at the first character that is no digit, so "0077x" gives
    // 077, while a text without digits or with too large a number falls back to 0177.
    EXPECT_EQ(parse_stream_local_bind_mask(std::nullopt), 0177u);
    EXPECT_EQ(parse_stream_local_bind_mask("0077x"), 077u);
    EXPECT_EQ(parse_stream_local_bind_mask("x"), 0177u);
    EXPECT_EQ(parse_stream_local_bind_mask("77777777777777"), 0177u);
    // The flag is true only where the whole seconds come to zero, as with "0" and "0.5". Too large
    // or unreadable values give the same 1200 with the flag false. In "1m30.5" the fraction is
    // dropped: 60 + 30 = 90.
    EXPECT_EQ(parse_x11_timeout("0"), std::pair(std::uint64_t{1200}, true));
    EXPECT_EQ(parse_x11_timeout("0.5"), std::pair(std::uint64_t{1200}, true));
    EXPECT_EQ(parse_x11_timeout("3000000000"), std::pair(std::uint64_t{1200}, false));
    EXPECT_EQ(parse_x11_timeout("1m30.5"), std::pair(std::uint64_t{90}, false));
    EXPECT_EQ(parse_x11_timeout("soon"), std::pair(std::uint64_t{1200}, false));
    EXPECT_EQ(send_env_weakening_text({"LANG", "LC_*"}), "SendEnv LANG LC_*");
    // The names come back in name order, not in the order of the patterns, and HOME is left out
    // because no pattern matches it.
    EXPECT_EQ(
        send_env_names({"LC_*", "LANG"}, fixed_environment({{"LC_ALL", "C"}, {"LANG", "C"}, {"HOME", "/"}})),
        (std::vector<std::string>{"LANG", "LC_ALL"}));
}

TEST(ForwardingOptions, TimeoutsRemoteOpenAndClearAll) {
    ResolvedHostConfig r;
    // "session=5m" becomes 5 * 60 = 300 seconds. "x11" has no "=" and interval, so it is skipped
    // and one entry remains.
    r.options.set(Keyword::ChannelTimeout, {"session=5m", "x11"}, "/cfg");
    r.options.set(Keyword::PermitRemoteOpen, {"ANY"}, "/cfg");
    r.local_forwards.push_back(
        ForwardEntry{*parse_forward_spec("8080:localhost:80", false, false), {"/cfg", 3}});
    const ConnectionOptions transport;
    ForwardingSettings f = build_forwarding_settings(r, transport, {}, fixed_environment({}));
    ASSERT_EQ(f.channel_timeouts.size(), 1u);
    EXPECT_EQ(f.channel_timeouts[0].type_pattern, "session");
    EXPECT_EQ(f.channel_timeouts[0].interval.count(), 300.0);
    // A lone "any", in whatever case, lifts the restriction, which an empty optional expresses.
    // Next to another entry, as set below, it stays in the list as a plain item.
    EXPECT_EQ(f.permit_remote_open, std::nullopt);
    EXPECT_EQ(f.local_forwards.size(), 1u);

    r.options.set(Keyword::PermitRemoteOpen, {"db:5432", "any"}, "/cfg");
    r.options.set(Keyword::ClearAllForwardings, {"yes"}, "/cfg");
    r.options.set(Keyword::Tunnel, {"point-to-point"}, "/cfg");
    // The settings are a snapshot, so they have to be built again after the options change. The
    // forward is still in r, but ClearAllForwardings leaves it out of the result and switches the
    // tunnel off as well.
    f = build_forwarding_settings(r, transport, {}, fixed_environment({}));
    EXPECT_EQ(f.permit_remote_open, (std::vector<std::string>{"db:5432", "any"}));
    EXPECT_TRUE(f.local_forwards.empty());
    EXPECT_FALSE(f.tunnel);
}

}  // namespace
}  // namespace quorv::ssh::sshconf
