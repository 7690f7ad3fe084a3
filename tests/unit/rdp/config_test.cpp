#include <gtest/gtest.h>

#include "rdp/config.hpp"

namespace quorv::rdp {
namespace {

RdpClientConfig complete() {
    RdpClientConfig c = set_full_address(new_rdp_config(), RdpDestination{"server", 3390});
    c.username = "u";
    c.password = "p";
    c.client_build = 87;
    c.client_dir = "dir";
    c.platform = 1;
    c.client_name = "Quorv";
    return c;
}

std::string refusal(RdpClientConfig c) {
    auto v = validate_rdp_config(std::move(c));
    return v ? std::string("accepted") : v.message();
}

TEST(RdpConfig, MissingFieldsAreNamedInOrder) {
    EXPECT_EQ(refusal(new_rdp_config()),
              "missing required configuration: server address, username, password, client build, client dir, "
              "platform, client name");
    RdpClientConfig gateway = new_rdp_config();
    gateway.transport = RdpTransportGateway{"wss://gw"};
    gateway.username = "u";
    EXPECT_EQ(
        refusal(std::move(gateway)),
        "missing required configuration: server address, password, RDCleanPath token, client build, client "
        "dir, platform, client name");
}

TEST(RdpConfig, RefusalTable) {
    struct Case {
        const char* name;
        void (*change)(RdpClientConfig&);
        const char* expected;
    };
    const Case cases[] = {
        {"complete", [](RdpClientConfig&) {}, "accepted"},
        {"token 238", [](RdpClientConfig& c) { c.routing_token = std::string(238, 'a'); }, "accepted"},
        {"token 239", [](RdpClientConfig& c) { c.routing_token = std::string(239, 'a'); },
         "invalid load-balance routing token"},
        {"token empty", [](RdpClientConfig& c) { c.routing_token = ""; },
         "invalid load-balance routing token"},
        {"token tab", [](RdpClientConfig& c) { c.routing_token = "a\tb"; },
         "invalid load-balance routing token"},
        {"token high byte", [](RdpClientConfig& c) { c.routing_token = "a\x7f"; },
         "invalid load-balance routing token"},
        {"token before missing",
         [](RdpClientConfig& c) {
             c.routing_token = "";
             c.username.reset();
         },
         "invalid load-balance routing token"},
        {"dangerous with callback",
         [](RdpClientConfig& c) {
             c.dangerous_certificate_policy = true;
             c.certificate_verifier = std::make_shared<CertificateVerifier>();
         },
         "cannot combine a dangerous certificate policy with a validation callback"},
        {"unknown codec",
         [](RdpClientConfig& c) {
             c.codecs = {"planar", "h265"};
         },
         "unknown codec: h265"},
        {"depth 24", [](RdpClientConfig& c) { c.color_depth = 24; },
         "invalid color depth: only 16 and 32 bit color depths are supported"},
        {"depth 16", [](RdpClientConfig& c) { c.color_depth = 16; }, "accepted"},
        {"remoteapp level 0",
         [](RdpClientConfig& c) {
             c.remote_application_mode = true;
             c.rail_support_level = 0;
         },
         "RAIL support level must include remote programs support when RemoteApp mode is enabled"},
    };
    for (const auto& k : cases) {
        RdpClientConfig c = complete();
        k.change(c);
        EXPECT_EQ(refusal(std::move(c)), k.expected) << k.name;
    }
}

TEST(RdpConfig, DefaultsAndPipeTransport) {
    auto v = validate_rdp_config(complete());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->color_depth, 32U);
    EXPECT_EQ(v->desktop_width, 1280);
    EXPECT_EQ(v->desktop_height, 720);
    EXPECT_EQ(v->performance_flags, 0x86U);
    EXPECT_TRUE(v->enable_tls);
    EXPECT_TRUE(v->enable_credssp);
    EXPECT_FALSE(v->enable_standard_rdp_security);
    EXPECT_FALSE(v->dangerous_certificate_policy);

    RdpClientConfig pipe = set_credssp_support(set_tls_property(complete(), true), true);
    pipe.transport = RdpTransportPipe{"p"};
    auto p = validate_rdp_config(std::move(pipe));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->enable_tls);
    EXPECT_FALSE(p->enable_credssp);
    EXPECT_TRUE(p->enable_standard_rdp_security);
}

TEST(RdpConfig, FullAddressAndDestinationText) {
    RdpClientConfig c = new_rdp_config();
    c.properties["alternate full address"] = std::string("old");
    c = set_full_address(std::move(c), RdpDestination{"::1", std::nullopt});
    EXPECT_EQ(std::get<std::string>(c.properties.at("full address")), "[::1]");
    EXPECT_EQ(std::get<std::int64_t>(c.properties.at("server port")), 3389);
    EXPECT_FALSE(c.properties.contains("alternate full address"));
    c = set_full_address(std::move(c), RdpDestination{"server", 3390});
    EXPECT_EQ(std::get<std::string>(c.properties.at("full address")), "server");
    EXPECT_EQ(std::get<std::int64_t>(c.properties.at("server port")), 3390);

    EXPECT_EQ(destination_text({"::1", std::nullopt}), "[::1]:3389");
    EXPECT_EQ(destination_text({"server", 3390}), "server:3390");
    EXPECT_EQ(destination_text({"10.0.0.1", 3390}), "10.0.0.1:3390");
}

TEST(RdpConfig, SwitchesWriteTheirProperties) {
    RdpClientConfig c = set_audio_mode(set_clipboard_disabled(new_rdp_config(), false), false);
    EXPECT_EQ(std::get<std::int64_t>(c.properties.at("redirectclipboard")), 1);
    EXPECT_EQ(std::get<std::int64_t>(c.properties.at("audiomode")), 2);
    EXPECT_FALSE(c.audio_playback);
    EXPECT_EQ(c.enable_audio_playback, false);
    c = set_clipboard_disabled(std::move(c), true);
    EXPECT_EQ(std::get<std::int64_t>(c.properties.at("redirectclipboard")), 0);
}

TEST(RdpConfig, KdcProxyFromProperties) {
    struct Case {
        RdpPropertySet props;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {{{"kdcproxyname", std::string("kdc.example")}}, "https://kdc.example/KdcProxy"},
        {{{"kdcproxyname", std::string("http://kdc.example/x")}}, "http://kdc.example/x"},
        {{{"kdcproxyurl", std::int64_t{5}}, {"KDCProxyURL", std::string("https://a/b")}}, "https://a/b"},
        {{{"kdcproxyurl", std::string("not a url")}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& k : cases) {
        RdpClientConfig c = complete();
        for (const auto& [key, value] : k.props) c.properties[key] = value;
        auto v = validate_rdp_config(std::move(c));
        ASSERT_TRUE(v);
        ASSERT_EQ(v->kdc_proxy.has_value(), k.url.has_value());
        if (k.url) {
            EXPECT_EQ(v->kdc_proxy->url, *k.url);
            EXPECT_EQ(v->kdc_proxy->host_name, std::optional<std::string>("Quorv"));
        }
    }
}

TEST(RdpConfig, RemoteAppLaunchAndSecretKeys) {
    RdpClientConfig c = complete();
    c.remote_application_mode = true;
    c.rail_support_level = 1;
    c.alternate_shell = "notepad";
    c.properties["ClearTextPassword"] = std::string("x");
    c.properties["GATEWAYPASSWORD"] = std::string("y");
    c.properties["vantor_RDCleanPathToken"] = std::string("z");
    c.properties["username"] = std::string("u");
    auto v = validate_rdp_config(std::move(c));
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->remote_app);
    EXPECT_EQ(v->remote_app->program, "notepad");
    EXPECT_EQ(v->alternate_shell, "");
    EXPECT_EQ(v->properties.size(), 3U);  // full address, server port, username
    EXPECT_TRUE(v->properties.contains("username"));
}

}  // namespace
}  // namespace quorv::rdp
