// The session's sound against xrdp (127.0.0.1): xrdp's channel server sends what the desktop
// session plays over the audio output channel, and the session plays it on this computer, here a
// PulseAudio daemon of the test's own whose null sink is recorded. A 1 kHz tone written into the
// channel server must come out of that sink where the audio mode plays sound here, and nothing
// where it does not; without a sound server the session still runs and says why it plays none.
// While it plays, the sound server's mixer lists the session's sound as "Quorv".
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "logging/startup.hpp"
#include "peers/pulse_sink.hpp"
#include "peers/xrdp.hpp"
#include "peers/xrdp_sound.hpp"
#include "platform/audio_label.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"
#include "xrdp_session.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::XrdpSession;
using testpeers::PulseSink;

constexpr double kTone = 1000;
constexpr std::size_t kWindow = PulseSink::kRecordRate / 2;  // half a second of the recording

// Half-second windows of the recording that hold the tone: loud (an amplitude of 2000 or more of
// the 12000 written) and far stronger at 1 kHz than a little beside it.
int tone_windows(const std::vector<std::int16_t>& samples) {
    int windows = 0;
    const double loud = 2000.0 * kWindow / 2 * (2000.0 * kWindow / 2);
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<std::int16_t> window(samples.begin() + at, samples.begin() + at + kWindow);
        const double tone = testpeers::tone_energy(window, kTone, PulseSink::kRecordRate);
        const double below = testpeers::tone_energy(window, 700, PulseSink::kRecordRate);
        const double above = testpeers::tone_energy(window, 1400, PulseSink::kRecordRate);
        if (tone > loud && tone > 100 * below && tone > 100 * above) ++windows;
    }
    return windows;
}

// The application names the sound server's mixer shows for the clients of this process (pactl's
// "list clients", one name per client whose process id is ours).
std::vector<std::string> own_client_names() {
    const auto listed = testpeers::run({"pactl", "list", "clients"}, {{"LC_ALL", "C"}});
    const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    std::vector<std::string> names;
    std::string name;
    bool ours = false;
    auto close_client = [&] {
        if (ours) names.push_back(name);
        name.clear();
        ours = false;
    };
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Client #", 0) == 0) close_client();
        if (line.find(pid) != std::string::npos) ours = true;
        constexpr std::string_view kName = "application.name = \"";
        if (const auto at = line.find(kName); at != std::string::npos) {
            const auto from = at + kName.size();
            name = line.substr(from, line.rfind('"') - from);
        }
    }
    close_client();
    return names;
}

enum class Mode { Here, Remote, Off };

struct SoundCase {
    const char* name;
    Mode mode;
    bool drive;
    bool heard;
};
void PrintTo(const SoundCase& k, std::ostream* out) {
    *out << k.name;
}

class XrdpSound : public ::testing::TestWithParam<SoundCase> {
  protected:
    void SetUp() override {
        if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
        if (auto why = testpeers::pulse_sink_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
        if (GetParam().drive && !fs::exists("/dev/fuse")) QUORV_SKIP_UNLESS_CI("/dev/fuse is missing");
        static const bool logging = [] {
            if (std::getenv("QUORV_LOG") == nullptr) return false;
            logging::init_logging(fs::temp_directory_path() / "quorv-xrdp-test-logs");
            return true;
        }();
        (void)logging;
        (void)test::LogCapture::get("info");
        // As the program's start does, before the session's thread exists.
        platform::label_audio_streams();
        pulse_ = std::make_unique<PulseSink>();
        ASSERT_TRUE(pulse_->ready()) << pulse_->log();
        // The session plays to this daemon, as to the user's own: PulseAudio clients find their
        // server through PULSE_SERVER.
        ::setenv("PULSE_SERVER", pulse_->server().c_str(), 1);
        testpeers::XrdpServer::Options options;
        options.sound = true;
        server_ = std::make_unique<testpeers::XrdpServer>(options);
        ASSERT_TRUE(server_->ready()) << server_->log();
    }
    void TearDown() override {
        session_.reset();
        server_.reset();
        pulse_.reset();
        ::unsetenv("PULSE_SERVER");
    }

    // Reads the session's waiting events, as the application does; false once it has ended.
    bool drain() {
        while (auto e = session_->receiver().try_receive())
            if (std::holds_alternative<output::Terminated>(*e) ||
                std::holds_alternative<output::ConnectionFailure>(*e))
                ended_ = true;
        return !ended_;
    }
    // Runs `work` on its own thread while the session's events are read.
    template <class F>
    auto while_draining(F work) {
        auto running = std::async(std::launch::async, std::move(work));
        while (running.wait_for(50ms) != std::future_status::ready) (void)drain();
        return running.get();
    }

    std::unique_ptr<PulseSink> pulse_;
    std::unique_ptr<testpeers::XrdpServer> server_;
    std::unique_ptr<XrdpSession> session_;
    testpeers::TempDir shared_{"quorv-sound-share"};
    bool ended_ = false;
};

TEST_P(XrdpSound, TheToneComesOutWhereTheAudioModeSays) {
    const SoundCase& k = GetParam();
    std::ofstream(shared_.path() / "readme.txt") << "shared";
    std::optional<DriveShare> share;
    if (k.drive) share = DriveShare{shared_.path().string(), "shared"};
    session_ = std::make_unique<XrdpSession>(server_->port(), 800, 600, share, XrdpSession::Prepare{},
                                             [mode = k.mode](RdpClientConfig c) {
                                                 if (mode == Mode::Off)
                                                     return set_audio_mode(std::move(c), false);
                                                 if (mode == Mode::Remote)
                                                     c.properties["audiomode"] = std::int64_t{1};
                                                 return c;
                                             });
    ASSERT_TRUE(session_->until([](const DriverOutputEvent& e) { return testing::is_desktop_event(e); }))
        << server_->log();

    pulse_->start_recording();
    // The channel server opens its sound socket once the client's audio output channel is up: where
    // the session attaches none, nothing can be written at all.
    const fs::path socket = testpeers::xrdp_audio_out_socket(server_->display());
    std::string why;
    const bool written = while_draining([&] {
        return testpeers::play_tone_to_xrdp(
            socket, kTone, 3, k.heard || k.drive ? testpeers::kPeerStartLimit : 5s,
            [this] { return !ended_; }, why);
    });
    if (k.heard || k.drive) {
        EXPECT_TRUE(written) << why << "\n" << server_->log();
    }

    // What was played reaches the sink after the output's latency: read until the tone is there (a
    // bound, not a measure), or, where nothing may come, for two seconds more.
    const auto until = std::chrono::steady_clock::now() + (k.heard ? 30s : 2s);
    int heard = 0;
    while (std::chrono::steady_clock::now() < until && drain()) {
        heard = tone_windows(pulse_->recorded());
        if (k.heard && heard >= 4) break;
        std::this_thread::sleep_for(200ms);
    }
    if (k.heard) {
        // The session is still playing: its sound is listed under the program's name, not
        // under the name the playback library gives its own connection.
        const auto names = own_client_names();
        EXPECT_FALSE(names.empty()) << testpeers::run({"pactl", "list", "clients"}).output;
        for (const auto& name : names) EXPECT_EQ(name, "Quorv");
    }
    pulse_->stop_recording();
    heard = tone_windows(pulse_->recorded());
    if (k.heard) {
        EXPECT_GE(heard, 4) << "of " << pulse_->recorded().size() << " samples\n"
                            << pulse_->log() << server_->log();
    } else {
        EXPECT_EQ(heard, 0) << pulse_->log();
    }
    EXPECT_TRUE(drain()) << "the session ended\n" << server_->log();
    EXPECT_EQ(test::LogCapture::get().count("sound is not played"), 0U);

    if (k.drive) {
        // The drive is still there beside the audio output channel.
        const fs::path mount = server_->home() / "thinclient_drives" / "shared" / "readme.txt";
        const auto read = while_draining([&] {
            return testpeers::run({"timeout", "20", "cat", mount.string()});
        });
        EXPECT_EQ(read.output, "shared") << server_->log();
    }
}

INSTANTIATE_TEST_SUITE_P(AudioModes, XrdpSound,
                         ::testing::Values(SoundCase{"PlayedHere", Mode::Here, false, true},
                                           SoundCase{"PlayedHereBesideASharedDrive", Mode::Here, true, true},
                                           SoundCase{"LeftOnTheRemoteComputer", Mode::Remote, false, false},
                                           SoundCase{"NotPlayed", Mode::Off, false, false},
                                           SoundCase{"NotPlayedBesideASharedDrive", Mode::Off, true, false}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.name);
                         });

// No PulseAudio server and no ALSA device: the session connects and runs, and says once why its
// sound is not played, also across a reconnection (a resize, which xrdp without Display Control
// takes by a new connection).
TEST(XrdpSoundless, TheSessionRunsAndSaysOnceWhySoundIsNotPlayed) {
    if (auto why = testpeers::xrdp_skip_reason(); !why.empty()) QUORV_SKIP_UNLESS_CI(why);
    auto& log = test::LogCapture::get("info");
    testpeers::TempDir dir{"quorv-soundless"};
    ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-such-socket").string()).c_str(), 1);
    // An ALSA configuration without any device, whatever this computer has.
    std::ofstream(dir.path() / "asound.conf") << "";
    ::setenv("ALSA_CONFIG_PATH", (dir.path() / "asound.conf").c_str(), 1);
    testpeers::XrdpServer::Options options;
    options.sound = true;
    options.dynamic_resizing = false;
    testpeers::XrdpServer server(options);
    ASSERT_TRUE(server.ready()) << server.log();
    {
        XrdpSession session(server.port(), 800, 600);
        std::vector<std::string> said;
        auto note = [&said](const DriverOutputEvent& e) {
            if (const auto* connected = std::get_if<output::Connected>(&e))
                if (!connected->sound_not_played.empty()) said.push_back(connected->sound_not_played);
        };
        ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
            note(e);
            return testing::is_desktop_event(e);
        })) << server.log();
        ASSERT_TRUE(session.offer(input::Resize{1024, 768, 100}));
        ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
            note(e);
            return testing::is_desktop_event(e) && session.picture.is(1024, 768);
        })) << server.log();
        if (session.connected_count < 2)
            (void)session.until([&](const DriverOutputEvent& e) {
                note(e);
                return std::holds_alternative<output::Connected>(e);
            });
        EXPECT_EQ(session.connected_count, 2);
        EXPECT_EQ(session.reconnects_for_resize, 1);
        // Still running a while later: the sound channel's absence does not end it.
        EXPECT_FALSE(session.until(
            [&](const DriverOutputEvent& e) {
                note(e);
                return std::holds_alternative<output::Terminated>(e) ||
                       std::holds_alternative<output::ConnectionFailure>(e);
            },
            2s));
        // The page is told once, in the same words.
        ASSERT_EQ(said.size(), 1U);
        EXPECT_EQ(said[0].rfind(
                      "Sound is not played: no sound server is reachable on this computer (PulseAudio: ", 0),
                  0U)
            << said[0];
    }
    // Each connection looked again; the log says it once.
    EXPECT_EQ(log.count("audio playback decision: audio_playback=false sound=true"), 2U);
    EXPECT_EQ(log.count({"sound is not played: no sound server is reachable on this computer (PulseAudio: ",
                         "; ALSA: "}),
              1U);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
}  // namespace quorv::rdp
