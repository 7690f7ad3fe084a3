// The session's own channels and its automatic reconnection against the scripted RDP server
// (127.0.0.1): the echo channel that every session offers, the reconnect gate of a session started
// with a maximum of attempts, and the driver's inputs that the session's loop writes for a channel,
// a drive or the session (the microphone channel's answers among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../unit/rdp/drive_irp.hpp"
#include "peers/process.hpp"
#include "peers/pulse_sink.hpp"
#include "peers/rdp_script_dvc.hpp"
#include "peers/rdp_script_server.hpp"
#include "rdp/channel_sends.hpp"
#include "session_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::rdp::testing {
namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

// A session connected to a scripted server with the dynamic channels a test scripts.
struct ScriptedSession {
    std::unique_ptr<testpeers::RdpScriptServer> server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    std::unique_ptr<RunningSession> session;

    explicit ScriptedSession(const std::vector<std::shared_ptr<testpeers::ScriptedChannel>>& channels,
                             const std::function<void(DriverSession&)>& prepare = {},
                             const std::function<void(ValidatedRdpConfig&)>& adjust = {}) {
        for (const auto& c : channels) server->add_channel(c);
        answers.answer = true;
        session = std::make_unique<RunningSession>(shadow_params(server->port()), answers.verifier(), adjust,
                                                   prepare);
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

// Whether the client sent `pdu` on the device channel within the limit.
bool server_got(testpeers::RdpScriptServer& server, const std::vector<std::uint8_t>& pdu) {
    for (int i = 0; i < 300; ++i) {
        const auto got = server.received();
        if (std::find(got.begin(), got.end(), pdu) != got.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A session sharing a folder with the scripted server, its drive announced.
class SharedFolderSession : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)test::LogCapture::get("debug");
        std::ofstream(folder_.path() / "hello.txt") << "hello";
        session_ =
            std::make_unique<ScriptedSession>(std::vector<std::shared_ptr<testpeers::ScriptedChannel>>{},
                                              [this](DriverSession& d) { d.set_drive_share(share()); });
        ASSERT_TRUE(session_->connected());
        auto devices = session_->server->devices();
        ASSERT_TRUE(devices.has_value() && devices->size() == 1U);
        announced_ = devices->front();
    }
    DriveShare share() const { return DriveShare{folder_.path().string(), "Shared"}; }
    // The server opens the drive's root and gets an answer.
    bool drive_answers() {
        auto irp = drive::test::create_irp("\\", drive::kFileOpen, drive::kFileDirectoryFile);
        irp.device_id = 1;
        irp.completion_id = ++completion_;
        auto reply = session_->server->request(drive::test::request_pdu(irp));
        return reply && drive::test::status_of(*reply) == drive::kStatusSuccess;
    }

    testpeers::TempDir folder_{"quorv-sends-share"};
    std::unique_ptr<ScriptedSession> session_;
    testpeers::AnnouncedDevice announced_;
    std::uint32_t completion_ = 500;
};

// The drive is withdrawn (the server is told its id) and announced again exactly as at the start;
// the server's requests are still answered. A folder other than the session's own is refused with
// a warning, and the session goes on.
TEST_F(SharedFolderSession, TheDriveIsWithdrawnAndAnnouncedAgain) {
    auto& log = test::LogCapture::get();
    ASSERT_TRUE(session_->session->offer(input::DriveRemove{1}));
    EXPECT_TRUE(server_got(*session_->server, drive_remove_pdu(1)));
    ASSERT_TRUE(session_->session->offer(input::DriveChange{1, share().path, share().name}));
    const auto again = drive_announce_pdu(1, "Shared");
    ASSERT_TRUE(server_got(*session_->server, again));
    // The same device as FreeRDP's own announcement at the start.
    auto devices = session_->server->devices();
    ASSERT_TRUE(devices.has_value() && devices->size() == 1U);
    EXPECT_EQ(devices->front().type, announced_.type);
    EXPECT_EQ(devices->front().id, announced_.id);
    EXPECT_EQ(devices->front().dos_name, announced_.dos_name);
    EXPECT_EQ(devices->front().data, announced_.data);
    EXPECT_TRUE(drive_answers());

    const std::size_t before = log.count("Unable to apply dynamic RDPDR drive change");
    ASSERT_TRUE(session_->session->offer(input::DriveChange{2, "/tmp", "tmp"}));
    ASSERT_TRUE(session_->session->offer(input::DriveRemove{7}));
    EXPECT_TRUE(drive_answers());
    EXPECT_EQ(log.count("Unable to apply dynamic RDPDR drive change"), before + 2);
    EXPECT_FALSE(session_->session->ended());
}

// Raw data for a static channel reaches the server on that channel; a channel name the session does
// not have is one warning and the session goes on. A shutdown request, which this build cannot
// send, is said in the log and ends nothing.
TEST_F(SharedFolderSession, StaticChannelDataAndShutdown) {
    auto& log = test::LogCapture::get();
    const std::vector<std::uint8_t> raw = {0x72, 0x44, 0x5A, 0x5A, 1, 2, 3};
    ASSERT_TRUE(session_->session->offer(input::SendStaticChannelData{"rdpdr", raw}));
    EXPECT_TRUE(server_got(*session_->server, raw));
    ASSERT_TRUE(session_->session->offer(input::SendStaticChannelData{"nosuch", raw}));
    ASSERT_TRUE(session_->session->offer(input::Shutdown{}));
    EXPECT_TRUE(drive_answers());
    EXPECT_EQ(log.count({"Unable to send static channel data: channel_name=nosuch"}), 1U);
    EXPECT_EQ(log.count("a graceful shutdown request was not sent"), 1U);
    EXPECT_FALSE(session_->session->ended());
}

// Without a shared folder there is no device channel: a drive change is ignored with a warning.
TEST(ScriptedChannels, ADriveChangeWithoutTheDeviceChannelIsIgnored) {
    auto& log = test::LogCapture::get("debug");
    const std::size_t before = log.count("Ignoring dynamic drive change because RDPDR is disabled");
    ScriptedSession s({});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.session->offer(input::DriveChange{1, "/tmp", "tmp"}));
    ASSERT_TRUE(s.session->offer(input::DriveRemove{1}));
    // The loop has handled both once the pointer move offered after them reaches the server.
    ASSERT_TRUE(s.session->offer(input::FastPath{{fastpath::Pointer{0x0800, 10, 20}}}));
    ASSERT_TRUE(s.server->wait_pointer([](const auto& moves) { return !moves.empty(); }));
    EXPECT_EQ(log.count("Ignoring dynamic drive change because RDPDR is disabled"), before + 2);
    EXPECT_FALSE(s.session->ended());
}

// The microphone channel, on FreeRDP's audio input client with a PulseAudio daemon of the test's
// own to capture from: the server opens "AUDIO_INPUT" and sends its version; the client's answers
// reach the server, sent by the session's loop.
TEST(ScriptedChannels, TheMicrophoneChannelAnswersTheServer) {
    if (auto why = testpeers::pulse_sink_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    auto& log = test::LogCapture::get("debug");
    testpeers::PulseSink pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    auto audio = std::make_shared<testpeers::DvcScript>("AUDIO_INPUT");
    ScriptedSession s({audio}, {}, [](ValidatedRdpConfig& c) { c.audio_input = true; });
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(audio->wait_open()) << "the client did not take the AUDIO_INPUT channel";
    // MSG_SNDIN_VERSION, version 1.
    audio->send({0x01, 0x01, 0x00, 0x00, 0x00});
    s.server->wake();
    ASSERT_TRUE(audio->wait_for([](const Messages& got) { return !got.empty(); }));
    const auto answer = audio->received().front();
    ASSERT_EQ(answer.size(), 5U);
    EXPECT_EQ(answer[0], 0x01);  // the client's version
    // MSG_SNDIN_FORMATS with one format, PCM 22050 Hz stereo 16-bit: the client answers with the
    // formats it takes (that one), in the same bytes.
    std::vector<std::uint8_t> formats = {0x02, 1, 0, 0, 0, 27, 0, 0, 0};
    for (const std::uint8_t b : {0x01, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x04,
                                 0x00, 0x10, 0x00, 0x00, 0x00})
        formats.push_back(b);
    audio->send(formats);
    s.server->wake();
    // FreeRDP's client announces incoming data (MSG_SNDIN_DATA_INCOMING), then the formats.
    ASSERT_TRUE(audio->wait_for([](const Messages& got) { return got.size() >= 3; }));
    const auto got = audio->received();
    EXPECT_EQ(got[1], std::vector<std::uint8_t>{0x05});
    EXPECT_EQ(got[2], formats);
    EXPECT_EQ(log.count("send AUDIO_INPUT messages to the event loop"), 0U);
    EXPECT_FALSE(s.session->ended());
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace quorv::rdp::testing
