// Sessions against the scripted RDP server (127.0.0.1) for what it does on demand: a
// Deactivation-Reactivation Sequence with a new desktop size and a logon notification.
#include <gtest/gtest.h>

#include "peers/rdp_script_server.hpp"
#include "session_fixture.hpp"

namespace quorv::rdp::testing {
namespace {

TEST(ScriptedServerSession, AReactivationWithANewSizeResizesWithoutReconnectingAndALogonIsReported) {
    auto server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port(), 640, 480), answers.verifier());
    auto image_of = [&](const DriverOutputEvent& e, int w, int h) {
        return is_desktop_event(e) && session.picture.is(w, h);
    };
    // This server never paints: the one first image may be read before or after the Connected
    // event (it waits in a latest-value slot beside the queue).
    bool connected = false;
    bool shown = false;
    ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
        connected = connected || std::holds_alternative<output::Connected>(e);
        shown = shown || image_of(e, 640, 480);
        return connected && shown;
    })) << "connected "
        << connected << ", first image " << shown;
    ASSERT_TRUE(server->client_channels().has_value());

    server->resize_desktop(800, 600);
    bool reconnected = false;
    EXPECT_TRUE(session.until([&](const DriverOutputEvent& e) {
        reconnected = reconnected || std::holds_alternative<output::ReconnectForResize>(e);
        return image_of(e, 800, 600);
    }));
    EXPECT_FALSE(reconnected);

    server->notify_logon("quorv");
    EXPECT_TRUE(session.until(
        [](const DriverOutputEvent& e) { return std::holds_alternative<output::LoggedIn>(e); }));
    EXPECT_EQ(answers.asked.load(), 1);
}

TEST(ScriptedServerSession, DisconnectReasonsFromTheServer) {
    struct Case {
        std::uint32_t error_info;
        bool server_initiated;
    };
    // ERRINFO_RPC_INITIATED_DISCONNECT, _LOGOFF, _DISCONNECT_BY_USER, LOGOFF_BY_USER; IDLE_TIMEOUT.
    const Case cases[] = {{0x1, true}, {0x2, true}, {0xB, true}, {0xC, true}, {0x3, false}};
    for (const auto& c : cases) {
        auto server = testpeers::RdpScriptServer::start();
        CertificateAnswers answers;
        answers.answer = true;
        RunningSession session(shadow_params(server->port(), 640, 480), answers.verifier());
        ASSERT_TRUE(session.until(
            [](const DriverOutputEvent& e) { return std::holds_alternative<output::Connected>(e); }));
        ASSERT_TRUE(server->client_channels().has_value());
        server->disconnect_with_error_info(c.error_info);
        std::optional<output::Terminated> end;
        ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
            if (const auto* t = std::get_if<output::Terminated>(&e)) end = *t;
            return end.has_value();
        })) << c.error_info;
        const auto* reason = std::get_if<DisconnectReason>(&end->end);
        EXPECT_EQ(reason && reason->kind == DisconnectReason::Kind::ServerInitiated, c.server_initiated)
            << c.error_info << " " << (reason ? reason->text() : std::get<SessionError>(end->end).text());
    }
}

}  // namespace
}  // namespace quorv::rdp::testing
