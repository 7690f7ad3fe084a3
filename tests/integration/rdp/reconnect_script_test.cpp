// A dropped connection after the scripted server (127.0.0.1) gave an auto-reconnect cookie: the
// cookie is kept without being taken for a logon, and since sessions are not configured for
// automatic reconnection the session ends with the transport failure instead of connecting again.
#include <gtest/gtest.h>

#include "peers/rdp_script_server.hpp"
#include "session_fixture.hpp"

namespace quorv::rdp::testing {
namespace {

TEST(ScriptedServerSession, ADroppedConnectionWithACookieEndsTheSession) {
    auto server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port(), 640, 480), answers.verifier());
    ASSERT_TRUE(session.until(
        [](const DriverOutputEvent& e) { return std::holds_alternative<output::Connected>(e); }));
    ASSERT_TRUE(server->client_channels().has_value());
    server->send_reconnect_cookie(7);
    server->notify_logon("quorv");
    server->drop_connection();

    int logged_in = 0, connected = 0, failures = 0;
    std::optional<output::Terminated> end;
    ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
        logged_in += std::holds_alternative<output::LoggedIn>(e) ? 1 : 0;
        connected += std::holds_alternative<output::Connected>(e) ? 1 : 0;
        failures += std::holds_alternative<output::ConnectionFailure>(e) ? 1 : 0;
        if (const auto* t = std::get_if<output::Terminated>(&e)) end = *t;
        return end.has_value();
    }));
    EXPECT_EQ(logged_in, 1);  // the logon notice only, not the cookie
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(std::holds_alternative<SessionError>(end->end));
    // Nothing connects again: what is left is at most a last image or pointer value (they keep no
    // order against the queue), then the end.
    while (auto e = session.next(std::chrono::seconds(5))) {
        EXPECT_FALSE(std::holds_alternative<output::Connected>(*e));
        EXPECT_FALSE(std::holds_alternative<output::ConnectionFailure>(*e));
        EXPECT_FALSE(std::holds_alternative<output::LoggedIn>(*e));
    }
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(answers.asked.load(), 1);
}

}  // namespace
}  // namespace quorv::rdp::testing
