// The session's own channels against the scripted RDP server (127.0.0.1): the echo channel that
// every session offers.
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

}  // namespace
}  // namespace quorv::rdp::testing
