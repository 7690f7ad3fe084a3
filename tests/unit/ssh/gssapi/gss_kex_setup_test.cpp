// GSSAPI key exchange is not in this build's SSH library: a configuration asking for it keeps the
// ordinary key exchange and says why, once.
#include <gtest/gtest.h>

#include "ssh/gssapi/gss_kex_setup.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::gssapi {
namespace {

// Runs setup_gss_kex over four configurations and checks that none of them changes the key
// exchange. options_with builds the session options with a fixed kex list. The test passes them in
// with a callback that collects the connection's lines, then compares the returned object, its kex
// list, those lines and the process log. The log capture is shared, so it is cleared before each
// case.
std::shared_ptr<const sshconf::SessionOptions> options_with(std::optional<sshconf::GssKexOptions> kex,
                                                            bool with_auth = true) {
    auto o = std::make_shared<sshconf::SessionOptions>();
    o->client.kex = {"curve25519-sha256", "ecdh-sha2-nistp256"};
    // Without auth the `kex` argument is dropped: `auth` stays unset, which differs from `auth`
    // present with no gss_kex.
    if (with_auth) {
        o->auth.emplace();
        o->auth->gss_kex = std::move(kex);
    }
    return o;
}

TEST(SetupGssKex, KeepsTheBaseOptionsAndLogsWhyNothingIsOffered) {
    auto& log = test::LogCapture::get();
    struct Case {
        const char* what;
        std::shared_ptr<const sshconf::SessionOptions> options;
        const char* line;  // null: nothing logged
    };
    sshconf::GssKexOptions two;
    two.method_prefixes = {"gss-group14-sha256-toWM5Slw5Ew8Mqkay+al2g==",
                           "gss-curve25519-sha256-toWM5Slw5Ew8Mqkay+al2g=="};
    const std::vector<Case> cases = {
        {"no SSH configuration", options_with(std::nullopt, false), nullptr},
        {"GSSAPI key exchange off", options_with(std::nullopt), nullptr},
        {"empty method list", options_with(sshconf::GssKexOptions{}),
         "SSH GSSAPI key exchange: GSSAPIKexAlgorithms names no method; not offered"},
        {"two methods", options_with(two),
         "SSH GSSAPI key exchange: not offered: the SSH library of this build has no GSSAPI key exchange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // A copy, because `out` should be the very object in the case; comparing that with itself
        // would prove nothing.
        const sshconf::SessionOptions before = *c.options;
        std::vector<std::string> connection_log;
        const auto& out = setup_gss_kex(
            *c.options, [&](LogLevel, std::string_view line) { connection_log.emplace_back(line); });
        EXPECT_EQ(&out, c.options.get());
        EXPECT_EQ(out.client.kex, before.client.kex);
        EXPECT_EQ(connection_log, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // Both messages contain this phrase, so a second, unexpected line about the subject would
        // also be counted.
        EXPECT_EQ(log.count("GSSAPI key exchange"), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1u);
        }
    }
}

}  // namespace
}  // namespace quorv::ssh::gssapi
