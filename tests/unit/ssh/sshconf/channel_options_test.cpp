#include "ssh/sshconf/channel_options.hpp"

#include <gtest/gtest.h>

#include "ssh/sshconf/send_env.hpp"

namespace quorv::ssh::sshconf {
namespace {

TEST(SendEnvTest, SelectsByPatternAndSortsByName) {
    const Environment env =
        fixed_environment({{"LC_CTYPE", "C"}, {"LANG", "en"}, {"HOME", "/h"}, {"LC_ALL", "C"}});
    const std::vector<std::string> patterns = {"LANG", "LC_*"};
    EXPECT_EQ(collect_send_env(patterns, env),
              (std::vector<EnvVar>{{"LANG", "en"}, {"LC_ALL", "C"}, {"LC_CTYPE", "C"}}));
    bool read = false;
    Environment watched = env;
    watched.list = [&] {
        read = true;
        return std::vector<EnvVar>{};
    };
    EXPECT_TRUE(collect_send_env({}, watched).empty());
    EXPECT_FALSE(read);
}

// Patterns match whole names, case-sensitively; "?" is exactly one character.
TEST(SendEnvTest, PatternsMatchWholeNamesCaseSensitively) {
    const Environment env =
        fixed_environment({{"LANG", "en"}, {"PATH", "/bin"}, {"LC_ALL", "C"}, {"LC_X", "1"}, {"LC_XY", "2"}});
    EXPECT_EQ(collect_send_env(std::vector<std::string>{"lang"}, env), (std::vector<EnvVar>{}));
    EXPECT_EQ(collect_send_env(std::vector<std::string>{"LC_?"}, env), (std::vector<EnvVar>{{"LC_X", "1"}}));
    EXPECT_EQ(collect_send_env(std::vector<std::string>{"LC_*", "LANG"}, env),
              (std::vector<EnvVar>{{"LANG", "en"}, {"LC_ALL", "C"}, {"LC_X", "1"}, {"LC_XY", "2"}}));
}

TEST(SendEnvTest, ReadsTheRealProcessEnvironment) {
    ASSERT_EQ(::setenv("QUORV_SENDENV_B", "2", 1), 0);
    ASSERT_EQ(::setenv("QUORV_SENDENV_A", "1", 1), 0);
    const std::vector<std::string> patterns = {"QUORV_SENDENV_?"};
    EXPECT_EQ(collect_send_env(patterns),
              (std::vector<EnvVar>{{"QUORV_SENDENV_A", "1"}, {"QUORV_SENDENV_B", "2"}}));
}

TEST(ChannelOptionsTest, EnvironmentFromSetEnvThenApprovedSendEnv) {
    ResolvedConfig config;
    config.set(Keyword::SetEnv, {"LANG=C", "FOO", "A=b=c"});
    config.set(Keyword::SendEnv, {"LANG", "LC_*"});
    const Environment env = fixed_environment({{"LANG", "en_GB"}, {"LC_ALL", "de"}, {"LC_BAD", "\xff"}});
    EXPECT_EQ(build_session_channel_options(config, std::nullopt, true, env).env,
              (std::vector<EnvVar>{{"LANG", "C"}, {"A", "b=c"}, {"LC_ALL", "de"}}));
    EXPECT_EQ(build_session_channel_options(config, std::nullopt, false, env).env,
              (std::vector<EnvVar>{{"LANG", "C"}, {"A", "b=c"}}));
}

TEST(ChannelOptionsTest, FieldReaders) {
    EXPECT_EQ(parse_escape_char(std::nullopt), '~');
    EXPECT_EQ(parse_escape_char("^A"), 0x01);
    EXPECT_EQ(parse_escape_char("^]"), 0x1D);
    EXPECT_EQ(parse_escape_char("none"), std::nullopt);
    EXPECT_EQ(parse_escape_char(""), std::nullopt);
    EXPECT_EQ(parse_escape_char("ab"), 'a');
    EXPECT_EQ(parse_escape_char("^"), '^');

    EXPECT_EQ(parse_obscure_keystroke_timing("interval:80"), 80u);
    EXPECT_EQ(parse_obscure_keystroke_timing("interval:+7"), 7u);
    EXPECT_EQ(parse_obscure_keystroke_timing("interval:"), 20u);
    EXPECT_EQ(parse_obscure_keystroke_timing("interval:99999999999"), 20u);
    EXPECT_EQ(parse_obscure_keystroke_timing("yes"), 20u);
    EXPECT_EQ(parse_obscure_keystroke_timing("no"), 0u);
    EXPECT_EQ(parse_obscure_keystroke_timing(std::nullopt), 20u);

    EXPECT_EQ(parse_request_tty("yes"), RequestTty::yes);
    EXPECT_EQ(parse_request_tty("no"), RequestTty::no);
    EXPECT_EQ(parse_request_tty("force"), RequestTty::force);
    EXPECT_EQ(parse_request_tty("auto"), RequestTty::automatic);
    EXPECT_EQ(parse_request_tty("Force"), RequestTty::automatic);
    EXPECT_EQ(parse_request_tty(std::nullopt), RequestTty::automatic);
    EXPECT_EQ(static_cast<int>(RequestTty::force), 3);
    EXPECT_EQ(parse_session_type("none"), SessionType::none);
    EXPECT_EQ(parse_session_type("subsystem"), SessionType::subsystem);
    EXPECT_EQ(parse_session_type("default"), SessionType::default_shell);
    EXPECT_EQ(parse_session_type("NONE"), SessionType::default_shell);
}

TEST(ChannelOptionsTest, ChannelTimeouts) {
    const std::vector<std::string> values = {"session=5m",   "x11=0",       "noequals",
                                             "agent*=1h30m", "direct=soon", "tun=1.5"};
    const std::vector<ChannelTimeout> got = parse_channel_timeouts(values);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (ChannelTimeout{"session", std::chrono::duration<double>(300)}));
    EXPECT_EQ(got[1], (ChannelTimeout{"agent*", std::chrono::duration<double>(5400)}));
    EXPECT_EQ(got[2], (ChannelTimeout{"tun", std::chrono::duration<double>(1.5)}));
    const std::vector<std::string> none = {"None", "session=5m"};
    EXPECT_TRUE(parse_channel_timeouts(none).empty());
}

TEST(ChannelOptionsTest, WholeRecordAndItsUnsetValues) {
    SessionChannelOptions unset;
    unset.local_command = "echo hi";
    EXPECT_EQ(build_session_channel_options(ResolvedConfig{}, "echo hi", false, fixed_environment({})),
              unset);
    ResolvedConfig config;
    config.set(Keyword::RemoteCommand, {"NONE"});
    config.set(Keyword::StdinNull, {"yes"});
    config.set(Keyword::EnableEscapeCommandline, {"yes"});
    config.set(Keyword::SessionType, {"subsystem"});
    config.set(Keyword::EscapeChar, {"none"});
    const SessionChannelOptions o =
        build_session_channel_options(config, std::nullopt, false, fixed_environment({}));
    EXPECT_EQ(o.remote_command, std::nullopt);
    EXPECT_TRUE(o.stdin_null);
    EXPECT_TRUE(o.enable_escape_commandline);
    EXPECT_EQ(o.session_type, SessionType::subsystem);
    EXPECT_EQ(o.escape_char, std::nullopt);
    config.set(Keyword::RemoteCommand, {"uptime"});
    EXPECT_EQ(
        build_session_channel_options(config, std::nullopt, false, fixed_environment({})).remote_command,
        "uptime");
}

TEST(TunnelOptionsTest, ModesAndUnits) {
    EXPECT_EQ(parse_tunnel_options("ethernet", "0:any"),
              (TunnelRequest{TunnelMode::ethernet, 0, 0x7FFFFFFF}));
    EXPECT_EQ(parse_tunnel_options("point-to-point", std::nullopt),
              (TunnelRequest{TunnelMode::point_to_point, 0x7FFFFFFF, 0x7FFFFFFF}));
    EXPECT_EQ(parse_tunnel_options("point-to-point", "3"),
              (TunnelRequest{TunnelMode::point_to_point, 3, 0x7FFFFFFF}));
    EXPECT_EQ(parse_tunnel_options("ethernet", "2147483646"), std::nullopt);
    EXPECT_EQ(parse_tunnel_options("ethernet", "1:x"), std::nullopt);
    EXPECT_EQ(parse_tunnel_options("yes", "1"), std::nullopt);
    EXPECT_EQ(parse_tunnel_options(std::nullopt, "1"), std::nullopt);
}

TEST(X11CookieTest, LowerCaseHex) {
    const std::uint8_t cookie[] = {0x00, 0xAB, 0x7f, 0xff};
    EXPECT_EQ(x11_cookie_hex(cookie), "00ab7fff");
    EXPECT_EQ(x11_cookie_hex({}), "");
}

}  // namespace
}  // namespace quorv::ssh::sshconf
