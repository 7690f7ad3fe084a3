#include "ssh/sshconf/auth_options.hpp"
#include "ssh/sshconf/session_options.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::sshconf {
namespace {

using Methods = std::vector<AuthMethod>;

AuthOptions build(std::initializer_list<std::pair<Keyword, std::vector<std::string>>> lines,
                  bool agent = false, std::vector<EnvVar> env = {}) {
    ResolvedConfig config;
    for (const auto& [keyword, args] : lines) config.set(keyword, args, "~/.ssh/config");
    return build_auth_options(config, {}, {}, {}, agent, fixed_environment(std::move(env)));
}

TEST(AuthOptionsTest, NoConfiguration) {
    const AuthOptions plain = build({});
    EXPECT_EQ(plain.preferred_methods,
              (Methods{AuthMethod::publickey, AuthMethod::keyboard_interactive, AuthMethod::password}));
    EXPECT_EQ(plain.password_prompts, 3u);
    EXPECT_EQ(plain.required_rsa_size, 1024u);
    EXPECT_EQ(plain.identity_agent, IdentityAgent(NoAgent{}));
    EXPECT_EQ(plain.gss_login, std::nullopt);
    EXPECT_EQ(plain.gss_kex, std::nullopt);
    const AuthOptions with_agent = build({}, true);
    EXPECT_EQ(with_agent.identity_agent, IdentityAgent(DefaultAgent{}));
    EXPECT_TRUE(with_agent.agent_keys_only);
}

TEST(AuthOptionsTest, PreferredMethods) {
    struct Case {
        std::vector<std::pair<Keyword, std::vector<std::string>>> lines;
        Methods methods;
    };
    const Case cases[] = {
        {{{Keyword::PreferredAuthentications, {"password, publickey"}}},
         {AuthMethod::password, AuthMethod::publickey}},
        {{{Keyword::PreferredAuthentications, {"hostbased,publickey"}}}, {AuthMethod::publickey}},
        {{{Keyword::PreferredAuthentications, {"hostbased,publickey"}},
          {Keyword::HostbasedAuthentication, {"yes"}}},
         {AuthMethod::hostbased, AuthMethod::publickey}},
        {{{Keyword::PasswordAuthentication, {"no"}}},
         {AuthMethod::publickey, AuthMethod::keyboard_interactive}},
        {{{Keyword::PreferredAuthentications, {"none,password,bogus,password"}}},
         {AuthMethod::password, AuthMethod::password}},
        {{{Keyword::GSSAPIAuthentication, {"yes"}}},
         {AuthMethod::gssapi_with_mic, AuthMethod::publickey, AuthMethod::keyboard_interactive,
          AuthMethod::password}},
    };
    for (const auto& c : cases) {
        ResolvedConfig config;
        for (const auto& [keyword, args] : c.lines) config.set(keyword, args);
        EXPECT_EQ(build_auth_options(config, {}, {}, {}, false, fixed_environment({})).preferred_methods,
                  c.methods);
    }
}

TEST(AuthOptionsTest, IdentityAgentForms) {
    const std::vector<EnvVar> env = {{"MY_AGENT", "/run/agent.sock"}};
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"NONE"}}}, true).identity_agent, IdentityAgent(NoAgent{}));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"SSH_AUTH_SOCK"}}}).identity_agent,
              IdentityAgent(DefaultAgent{}));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"${MY_AGENT}"}}}, false, env).identity_agent,
              IdentityAgent(std::string("/run/agent.sock")));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"$$MY_AGENT"}}}, false, env).identity_agent,
              IdentityAgent(std::string("/run/agent.sock")));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"${UNSET_AGENT}"}}}, true, env).identity_agent,
              IdentityAgent(NoAgent{}));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {"~/agent"}}}).identity_agent,
              IdentityAgent(std::string("~/agent")));
    EXPECT_EQ(build({{Keyword::IdentityAgent, {""}}}).identity_agent, IdentityAgent(std::string()));
}

TEST(AuthOptionsTest, AgentKeysCountsAndFlags) {
    AuthOptions o = build({{Keyword::AddKeysToAgent, {"confirm", "1h"}}});
    EXPECT_EQ(o.add_keys_to_agent, AddKeysToAgent::confirm);
    EXPECT_EQ(o.add_keys_lifetime_seconds, 3600u);
    o = build({{Keyword::AddKeysToAgent, {"yes"}}});
    EXPECT_EQ(o.add_keys_to_agent, AddKeysToAgent::yes);
    EXPECT_EQ(o.add_keys_lifetime_seconds, std::nullopt);
    EXPECT_EQ(build({{Keyword::AddKeysToAgent, {"YES"}}}).add_keys_to_agent, AddKeysToAgent::no);
    EXPECT_EQ(build({{Keyword::NumberOfPasswordPrompts, {"0"}}}).password_prompts, 0u);
    EXPECT_EQ(build({{Keyword::NumberOfPasswordPrompts, {"many"}}}).password_prompts, 3u);
    EXPECT_EQ(build({{Keyword::RequiredRSASize, {"+2048"}}}).required_rsa_size, 2048u);
    EXPECT_EQ(build({{Keyword::RequiredRSASize, {"2048bits"}}}).required_rsa_size, 1024u);
    EXPECT_TRUE(build({{Keyword::BatchMode, {"yes"}}}).batch_mode);
    EXPECT_FALSE(build({{Keyword::BatchMode, {"no"}}}).batch_mode);
    EXPECT_EQ(build({{Keyword::KbdInteractiveDevices, {"pam"}}}).kbd_interactive_devices, "pam");
    ResolvedConfig config;
    EXPECT_FALSE(build_auth_options(config, {"/k"}, {}, {}, true, fixed_environment({})).agent_keys_only);
}

TEST(AuthOptionsTest, GssapiSettings) {
    AuthOptions o = build({{Keyword::GSSAPIKeyExchange, {"yes"}}});
    ASSERT_TRUE(o.gss_kex);
    // The configured prefixes become the methods' full names (the Kerberos V5 suffix appended).
    const std::string krb5 = "toWM5Slw5Ew8Mqkay+al2g==";
    EXPECT_EQ(o.gss_kex->method_prefixes,
              (std::vector<std::string>{"gss-group14-sha256-" + krb5, "gss-group16-sha512-" + krb5,
                                        "gss-nistp256-sha256-" + krb5, "gss-curve25519-sha256-" + krb5,
                                        "gss-group14-sha1-" + krb5, "gss-gex-sha1-" + krb5}));
    // A full name stays; the list ends at an empty piece; what names no method is left out.
    o = build({{Keyword::GSSAPIKeyExchange, {"yes"}},
               {Keyword::GSSAPIKexAlgorithms,
                {"gss-group1-sha1-" + krb5 + ",gss-a-,gss-gex-sha1-,,gss-group14-sha1-"}}});
    EXPECT_EQ(o.gss_kex->method_prefixes,
              (std::vector<std::string>{"gss-group1-sha1-" + krb5, "gss-gex-sha1-" + krb5}));
    o = build({{Keyword::GSSAPIAuthentication, {"yes"}},
               {Keyword::GSSAPIClientIdentity, {"None"}},
               {Keyword::GSSAPIServerIdentity, {"host@x"}},
               {Keyword::GSSAPIDelegateCredentials, {"yes"}},
               {Keyword::ProxyJump, {"bastion"}}});
    ASSERT_TRUE(o.gss_login);
    EXPECT_EQ(*o.gss_login, (GssIdentityOptions{std::nullopt, "host@x", true, false, true}));
    EXPECT_FALSE(build({{Keyword::ProxyCommand, {"NONE"}}, {Keyword::GSSAPIAuthentication, {"yes"}}})
                     .gss_login->via_proxy);
}

}  // namespace
}  // namespace quorv::ssh::sshconf

namespace quorv::ssh::sshconf {
namespace {

TEST(AuthOptionsTest, SecurityKeyProviderDefaultsToTheBuiltInPath) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, "internal"},           {"Internal", "internal"},         {"NONE", "none"},
        {"$SK_PROVIDER", "/opt/sk.so"},       {"${SK_PROVIDER}", "/opt/sk.so"}, {"$SK_UNSET", std::nullopt},
        {"/usr/lib/sk.so", "/usr/lib/sk.so"},
    };
    for (const Case& c : cases) {
        ResolvedConfig config;
        if (c.value) config.set(Keyword::SecurityKeyProvider, {*c.value}, "~/.ssh/config");
        EXPECT_EQ(security_key_provider(config, fixed_environment({{"SK_PROVIDER", "/opt/sk.so"}})),
                  c.expected)
            << c.value.value_or("(absent)");
    }
}

TEST(AuthOptionsTest, SecurityKeyProviderGateKeepsTheBuiltInPathAndApprovedTextOnly) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> approved;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"EscapeChar none"}, {}, "internal"},
        {{"SecurityKeyProvider Internal"}, {}, "internal"},
        {{"SecurityKeyProvider none"}, {}, std::nullopt},
        {{"SecurityKeyProvider $QUORV_TEST_SK_UNSET"}, {"$QUORV_TEST_SK_UNSET"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionOptionsInput input;
        input.lines = c.lines;
        input.approved_commands = c.approved;
        const SessionOptions options = build_session_options(&input, "h", 22, "u", false);
        ASSERT_TRUE(options.auth) << c.lines.front();
        EXPECT_EQ(options.auth->security_key_provider, c.expected) << c.lines.front();
    }
}

}  // namespace
}  // namespace quorv::ssh::sshconf
