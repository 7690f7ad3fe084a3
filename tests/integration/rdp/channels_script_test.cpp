// The session's own channels and its automatic reconnection against the scripted RDP server
// (127.0.0.1): the echo channel that every session offers, and the reconnect gate of a session
// started with a maximum of attempts.
#include <gtest/gtest.h>

#include "peers/rdp_script_dvc.hpp"
#include "peers/rdp_script_server.hpp"
#include "session_fixture.hpp"

namespace quorv::rdp::testing {
namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

// A session connected to a scripted server with the dynamic channels a test scripts.
struct ScriptedSession {
    std::unique_ptr<testpeers::RdpScriptServer> server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    std::unique_ptr<RunningSession> session;

    explicit ScriptedSession(const std::vector<std::shared_ptr<testpeers::ScriptedChannel>>& channels,
                             const std::function<void(DriverSession&)>& prepare = {}) {
        for (const auto& c : channels) server->add_channel(c);
        answers.answer = true;
        session = std::make_unique<RunningSession>(shadow_params(server->port()), answers.verifier(),
                                                   std::function<void(ValidatedRdpConfig&)>{}, prepare);
    }
    bool connected() {
        return session->until(
            [](const DriverOutputEvent& e) { return std::holds_alternative<output::Connected>(e); });
    }
};

// The server opens the echo channel and sends echo requests of several sizes (the last one longer
// than a dynamic channel's first fragment): the client takes the channel and sends each request
// back unchanged, in order.
TEST(ScriptedChannels, TheEchoChannelAnswersEveryRequestWithItsBytes) {
    auto echo = std::make_shared<testpeers::DvcScript>("ECHO");
    ScriptedSession s({echo});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(echo->wait_open()) << "the client did not take the ECHO channel";
    Messages sent = {{'p', 'i', 'n', 'g'}, {0x00}, std::vector<std::uint8_t>(3000)};
    for (std::size_t i = 0; i < sent.back().size(); ++i) sent.back()[i] = static_cast<std::uint8_t>(i * 7);
    for (const auto& m : sent) echo->send(m);
    s.server->wake();
    ASSERT_TRUE(echo->wait_for([&](const Messages& got) { return got.size() >= sent.size(); }))
        << echo->received().size() << " answers";
    EXPECT_EQ(echo->received(), sent);
}

// A session allowed three automatic reconnections whose application answers false (go on) each
// time: the server gives an auto-reconnect cookie, drops the connection and is gone. The session
// announces attempts 1, 2 and 3 of 3, tries each, and then ends with the connection's failure.
TEST(ScriptedReconnect, ThreeAnnouncedAttemptsThenTheFailure) {
    ScriptedSession s({}, [](DriverSession& d) {
        d.set_auto_reconnect(3, ReconnectWaits{std::chrono::seconds(60), std::chrono::milliseconds(10)});
    });
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.server->client_channels().has_value());
    s.server->send_reconnect_cookie(7);
    s.server->notify_logon("quorv");
    ASSERT_TRUE(s.session->until(
        [](const DriverOutputEvent& e) { return std::holds_alternative<output::LoggedIn>(e); }));
    s.server->drop_connection();
    s.server.reset();

    std::vector<std::pair<std::uint32_t, std::uint32_t>> announced;
    std::optional<SessionError> failure;
    int connected = 0;
    ASSERT_TRUE(s.session->until([&](const DriverOutputEvent& e) {
        if (const auto* r = std::get_if<output::Reconnecting>(&e)) {
            announced.emplace_back(r->attempt, r->max_attempts);
            r->reply->send(false);
        }
        connected += std::holds_alternative<output::Connected>(e) ? 1 : 0;
        if (const auto* f = std::get_if<output::ConnectionFailure>(&e)) failure = f->error;
        if (const auto* t = std::get_if<output::Terminated>(&e))
            ADD_FAILURE() << "the session ended without reconnecting: "
                          << (std::holds_alternative<SessionError>(t->end)
                                  ? std::get<SessionError>(t->end).text()
                                  : std::get<DisconnectReason>(t->end).text());
        return failure.has_value() || std::holds_alternative<output::Terminated>(e);
    }));
    EXPECT_EQ(announced, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(connected, 0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->context, "connect") << failure->text();
    while (auto e = s.session->next(std::chrono::seconds(5)))
        EXPECT_FALSE(std::holds_alternative<output::Reconnecting>(*e));
    EXPECT_TRUE(s.session->ended());
}

}  // namespace
}  // namespace quorv::rdp::testing
