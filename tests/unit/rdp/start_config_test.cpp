#include <gtest/gtest.h>

#include "rdp/start_config.hpp"

namespace quorv::rdp {
namespace {

TEST(RdpStartConfig, DesktopSidesComeIntoRangeAndEven) {
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {150, 200},   {200, 200},   {201, 200}, {1921, 1920},  {1920, 1920},
        {8192, 8192}, {9000, 8192}, {0, 200},   {65535, 8192},
    };
    for (auto [in, out] : cases) EXPECT_EQ(clamp_desktop_side(in), out) << in;
}

TEST(RdpStartConfig, Destinations) {
    struct Case {
        const char* host;
        std::uint16_t port;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"server", 3390, "server", "server:3390"},
        {"10.1.2.3", 3389, "10.1.2.3", "10.1.2.3:3389"},
        {"[fe80::1]", 3390, "fe80::1", "[fe80::1]:3390"},
        // A bare IPv6 address keeps its port instead of becoming a longer address.
        {"fe80::1", 3390, "fe80::1", "[fe80::1]:3390"},
        {"::1", 4000, "::1", "[::1]:4000"},
    };
    for (const auto& k : cases) {
        RdpDestination d = destination_of(k.host, k.port);
        EXPECT_EQ(d.host, k.name) << k.host;
        EXPECT_EQ(d.port, std::optional<std::uint16_t>(k.port)) << k.host;
        EXPECT_EQ(destination_text(d), k.text) << k.host;
    }
}

records::RdpConnectParams params() {
    records::RdpConnectParams p;
    p.id = "s1";
    p.host = "server";
    p.port = 3390;
    p.username = "alice";
    p.password = "pw";
    p.width = 1921;
    p.height = 150;
    return p;
}

TEST(RdpStartConfig, SettingsOfEverySession) {
    auto v = validate_rdp_config(start_config(params(), nullptr));
    ASSERT_TRUE(v) << v.message();
    EXPECT_EQ(v->desktop_width, 1920);
    EXPECT_EQ(v->desktop_height, 200);
    EXPECT_EQ(v->client_name, "Quorv");
    // Above 419: servers resize such a client in place.
    EXPECT_EQ(v->client_build, 18363U);
    EXPECT_EQ(v->client_dir, "C:\\Windows\\System32\\mstscax.dll");
    EXPECT_EQ(v->platform, 1);
    EXPECT_TRUE(v->autologon);
    EXPECT_FALSE(v->domain);
    EXPECT_FALSE(v->dangerous_certificate_policy);
    const auto& props = v->properties;
    EXPECT_EQ(std::get<std::string>(props.at("full address")), "server");
    EXPECT_EQ(std::get<std::int64_t>(props.at("server port")), 3390);
    EXPECT_EQ(std::get<std::int64_t>(props.at("desktopwidth")), 1920);
    EXPECT_EQ(std::get<std::int64_t>(props.at("vantor_autologon")), 1);
    EXPECT_EQ(std::get<std::int64_t>(props.at("audiomode")), 0);
    EXPECT_EQ(std::get<std::int64_t>(props.at("redirectclipboard")), 1);
    EXPECT_FALSE(props.contains("domain"));
    for (const auto& [key, value] : props) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            EXPECT_NE(*text, "pw") << key;
        }
    }

    auto p = params();
    p.password.clear();
    p.domain = "CORP";
    auto w = validate_rdp_config(start_config(p, nullptr));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->autologon);
    EXPECT_FALSE(w->properties.contains("vantor_autologon"));
    EXPECT_EQ(w->domain, std::optional<std::string>("CORP"));
    EXPECT_EQ(std::get<std::string>(w->properties.at("domain")), "CORP");
}

TEST(RdpStartConfig, NamedRemoteAppProgramStartsAloneInRemoteAppMode) {
    auto p = params();
    p.remoteApp = records::RdpRemoteApp{"||notepad", "C:\\notes\\today.txt", "C:\\notes"};
    auto v = validate_rdp_config(start_config(p, nullptr));
    ASSERT_TRUE(v) << v.message();
    EXPECT_TRUE(v->remote_application_mode);
    ASSERT_TRUE(v->remote_app);
    EXPECT_EQ(*v->remote_app, (RemoteAppLaunch{"||notepad", "C:\\notes", "C:\\notes\\today.txt", 0}));

    // Without a program (or without the record) the whole desktop is shown.
    for (const auto& remote :
         {std::optional<records::RdpRemoteApp>{}, std::optional(records::RdpRemoteApp{"", "x", "y"})}) {
        p.remoteApp = remote;
        auto desktop = validate_rdp_config(start_config(p, nullptr));
        ASSERT_TRUE(desktop) << desktop.message();
        EXPECT_FALSE(desktop->remote_application_mode);
        EXPECT_FALSE(desktop->remote_app);
    }
}

TEST(RdpStartConfig, RemoteAppTextsTheProtocolCannotCarryAreRefusedWithASentence) {
    struct Case {
        records::RdpRemoteApp app;
        const char* sentence;
    };
    const Case cases[] = {
        {{std::string(261, 'p'), "", ""}, "RAIL client request: the program is longer than 260 characters"},
        {{"app", "", std::string(261, 'd')},
         "RAIL client request: the working folder is longer than 260 characters"},
        {{"app", std::string(8001, 'a'), ""},
         "RAIL client request: the argument text is longer than 8000 characters"},
        {{"app\xff", "", ""}, "RAIL client request: the program is not UTF-8"},
    };
    for (const auto& k : cases) {
        auto p = params();
        p.remoteApp = k.app;
        auto v = validate_rdp_config(start_config(p, nullptr));
        ASSERT_FALSE(v) << k.sentence;
        EXPECT_EQ(v.message(), k.sentence);
    }
}

}  // namespace
}  // namespace quorv::rdp
