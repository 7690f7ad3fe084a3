// Sessions against xrdp connect as users do: the security is negotiated (TLS with xrdp, which has
// no NLA), so the session is asked about the server's own certificate; a server that offers only
// standard RDP security is refused in a sentence that says so.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "peers/xrdp.hpp"
#include "rdp/certificate.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

using testing::XrdpSession;

TEST(XrdpSecurity, TheSessionRunsOverTlsWithTheServersCertificate) {
    if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    testpeers::XrdpServer server(testpeers::XrdpServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    XrdpSession session(server.port(), 800, 600);
    ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
        return testing::is_desktop_event(e) && session.picture.is(800, 600);
    })) << server.log();
    std::ifstream in(server.certificate_file());
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto der = certificate_der_from_pem(pem);
    ASSERT_TRUE(der) << der.message();
    const auto asked = session.certificates_asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], *der);
}

// xrdp set up with standard RDP security only: the session, which never asks for it, ends with a
// sentence that says which security the server offers, that Quorv does not allow it, and what to
// change on the server, instead of FreeRDP's description of the failed negotiation.
TEST(XrdpSecurity, AServerWithStandardRdpSecurityOnlyIsRefusedInASentenceAUserCanActOn) {
    if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    testpeers::XrdpServer::Options options;
    options.security_layer = "rdp";
    testpeers::XrdpServer server(options);
    ASSERT_TRUE(server.ready()) << server.log();
    XrdpSession session(server.port(), 800, 600);
    std::optional<SessionError> failure;
    EXPECT_FALSE(session.until([&](const DriverOutputEvent& e) {
        if (const auto* f = std::get_if<output::ConnectionFailure>(&e)) failure = f->error;
        return testing::is_desktop_event(e);
    })) << "a session over standard RDP security ran";
    ASSERT_TRUE(failure.has_value()) << server.log();
    EXPECT_EQ(failure->text(),
              "[negotiation] The server 127.0.0.1:" + std::to_string(server.port()) +
                  " offers only standard RDP security, which Quorv does not allow: it does not prove the "
                  "server's identity, and no saved-session setting turns it on. Let the server offer TLS "
                  "(for xrdp: security_layer=negotiate or tls in xrdp.ini, with a certificate).")
        << server.log();
    EXPECT_TRUE(session.certificates_asked().empty());
}

}  // namespace
}  // namespace quorv::rdp
