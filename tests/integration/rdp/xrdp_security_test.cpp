// Sessions against xrdp connect as users do: the security is negotiated (TLS with xrdp, which has
// no NLA), so the session is asked about the server's own certificate.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

}  // namespace
}  // namespace quorv::rdp
