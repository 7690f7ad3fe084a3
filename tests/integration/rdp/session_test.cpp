// Sessions against FreeRDP's shadow server on an Xvfb display, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "rdp/input_events.hpp"
#include "session_fixture.hpp"
#include "shadow_peer.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::rdp::testing {
namespace {

using namespace std::chrono_literals;

// Checks before each test body whether the shadow server can be used here. Tests that need no such
// server use plain TEST and so run without this check.
class ShadowSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = shadow_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
    }
};

bool is_connected(const DriverOutputEvent& e) {
    return std::holds_alternative<output::Connected>(e);
}

// Reads events until the session ends; the last one, or none.
// The last event of the session that is not a latest value: an image or pointer value keeps no
// order against the other events, so one may still come after the end.
std::optional<DriverOutputEvent> last_event(RunningSession& session) {
    std::optional<DriverOutputEvent> last;
    // next() also gives none after 30 quiet seconds, so a result here does not prove that the
    // session ended. Callers check which event they got.
    while (auto e = session.next())
        if (!is_latest_value(*e)) last = std::move(e);
    return last;
}

// Sets SSL_CERT_FILE for the life of the object.
class CertFileEnv {
  public:
    explicit CertFileEnv(const std::string& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
    ~CertFileEnv() { unsetenv("SSL_CERT_FILE"); }
};

TEST_F(ShadowSession, ASelfSignedCertificateIsAskedOnceAndARefusalEndsInTheTlsUpgrade) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    answers.answer = false;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    // A single next() instead of until(): the failure has to be the very first event, and anything
    // reported before it fails the test.
    auto event = session.next();
    const auto* failure = as<output::ConnectionFailure>(event);
    // The message shows the index of the event that came instead, or 99 when none came.
    ASSERT_NE(failure, nullptr) << (event ? event->index() : 99);
    EXPECT_EQ(failure->error.context, "TLS upgrade") << failure->error.text();
    EXPECT_EQ(answers.asked.load(), 1);
    // A refused connection ends with its failure alone.
    EXPECT_FALSE(session.next(2s));
    EXPECT_TRUE(session.ended());
}

TEST_F(ShadowSession, AnAcceptedSelfSignedCertificateConnects) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    EXPECT_TRUE(session.until(is_connected));
    EXPECT_EQ(answers.asked.load(), 1);
}

TEST_F(ShadowSession, ACertificateFromATrustedCaAsksNothing) {
    ShadowOptions options;
    options.certificate = ServerCertificate::FromTestCa;
    auto server = ShadowServer::start(options);
    // Set before the session's thread starts. Being declared earlier, it is also destroyed later,
    // so the variable stays in place until the session's destructor has joined that thread.
    CertFileEnv trust(server->ca_file().string());
    // `answer` stays false, so a question asked by mistake would be refused and the connection
    // would fail as well as the count.
    CertificateAnswers answers;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    EXPECT_TRUE(session.until(is_connected));
    EXPECT_EQ(answers.asked.load(), 0);
}

TEST_F(ShadowSession, TheConnectLimitStandsStillWhileTheCertificateQuestionIsOpen) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    // The user answers after the whole limit would have passed.
    answers.before_answer = [] { std::this_thread::sleep_for(12s); };
    // The limit is 10 s and the answer takes 12 s. If the clock ran on during the question, the
    // time would be up 2 s before the answer and no Connected would come.
    RunningSession session(shadow_params(server->port()), answers.verifier(),
                           [](ValidatedRdpConfig& c) { c.connect_time_limit = 10s; });
    EXPECT_TRUE(session.until(is_connected));
}

// Needs nothing but a local socket, so it is outside the ShadowSession fixture.
TEST(RdpConnectLimit, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
    // A listener that accepts connections and never says anything.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, which makes bind() pick a free one; getsockname() below reads back
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // accept() is never called. The kernel completes the TCP handshake for connections in the
    // backlog, so the client does get connected and then waits for bytes that never come.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    CertificateAnswers answers;
    {
        // The block ends the session, thread included, before the listener is closed. A close
        // during the attempt could reset the connection and produce a different failure than the
        // time limit.
        RunningSession session(shadow_params(ntohs(address.sin_port)), answers.verifier(),
                               [](ValidatedRdpConfig& c) { c.connect_time_limit = 1s; });
        // Much longer than the 1 s limit under test, so a slow machine does not turn a correct
        // failure into a missing event.
        auto event = session.next(60s);
        const auto* failure = as<output::ConnectionFailure>(event);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->error.text(), "[connect] the server did not complete the connection in time");
    }
    ::close(listener);
}

TEST_F(ShadowSession, AStopDuringTheCertificateQuestionEndsAsUserInitiated) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    std::atomic<bool> open{false};
    RunningSession* running = nullptr;
    auto verifier = std::make_shared<CertificateVerifier>(
        [&](const std::vector<std::uint8_t>&, const std::string&, StopSignal& stop) {
            // Tells the test thread that the question is now open, so that the stop below falls
            // inside it and not before the connection got this far.
            open = true;
            std::mutex m;
            std::condition_variable cv;
            // Declared after the mutex and the condition variable it uses, so it is destroyed
            // before them.
            ScopedWaker waker(stop, [&] {
                // Taking the mutex keeps the notification from falling between the wait's look at
                // stop.raised() and its going to sleep, where it would be lost and the wait would
                // hang.
                std::lock_guard lock(m);
                cv.notify_all();
            });
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return stop.raised(); });
            // The question ends with a refusal here too. The checks below expect the stop to win
            // over it: the end is a user's disconnect, not the certificate failure that a plain
            // refusal gives.
            return false;
        });
    RunningSession session(shadow_params(server->port()), verifier);
    running = &session;
    while (!open) std::this_thread::sleep_for(10ms);
    stop_rdp_session(running->control());
    // Skips images and pointer values, which may be read after Terminated and would otherwise be
    // taken for the last event.
    auto last = last_event(session);
    const auto* end = as<output::Terminated>(last);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(std::holds_alternative<DisconnectReason>(end->end));
    EXPECT_EQ(std::get<DisconnectReason>(end->end).text(), "UserInitiated");
}

TEST_F(ShadowSession, NlaLogsInWithTheRightPasswordOnly) {
    ShadowOptions options;
    options.security = "nla";
    options.nla_user = "quorv";
    options.nla_password = "Secret-1";
    auto server = ShadowServer::start(options);
    CertificateAnswers answers;
    answers.answer = true;
    auto right = shadow_params(server->port());
    right.password = "Secret-1";
    {
        // The first session lives in its own block, so it is stopped and joined before the one
        // with the wrong password connects to the same server.
        RunningSession session(right, answers.verifier());
        EXPECT_TRUE(session.until(is_connected));
    }
    auto wrong = right;
    wrong.password = "not-it";
    RunningSession session(wrong, answers.verifier());
    // With the wrong password the failure must be the first event, so no Connected may come ahead
    // of it.
    auto event = session.next();
    const auto* failure = as<output::ConnectionFailure>(event);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error.text(), "[CredSSP] the user name or password was not accepted");
}

TEST_F(ShadowSession, APatternOnTheServerArrivesPixelExact) {
    // In both ways the desktop can go out: whole after every batch (the default) and as the
    // rectangles that changed.
    for (const bool regions : {false, true}) {
        SCOPED_TRACE(regions ? "changed rectangles" : "whole images");
        auto server = ShadowServer::start();
        // Drawn before the session starts: the client asks for the whole desktop once connected.
        server->paint_pattern();
        CertificateAnswers answers;
        answers.answer = true;
        RunningSession session(shadow_params(server->port()), answers.verifier(), {},
                               [&](DriverSession& s) { s.set_region_updates(regions); });
        int images = 0;
        const int w = server->display().width();
        const int h = server->display().height();
        std::size_t mismatches = 0;
        std::string sample;
        const auto& picture = session.picture;
        // An early picture may not show the whole pattern yet, so each desktop event triggers a
        // fresh comparison until one picture matches completely or the 30 s pass.
        const bool exact = session.until([&](const DriverOutputEvent& e) {
            if (!is_desktop_event(e) || !picture.is(w, h)) return false;
            ++images;
            // Count and sample start over for each picture, so a failure message describes the
            // last picture compared and not a sum over all of them.
            mismatches = 0;
            sample.clear();
            // Three pixels of row 3 are printed as got and wanted values, which helps to tell a
            // wrong colour from a part that was never painted.
            for (int x : {1, 10, 300}) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " (%d,3): %06x want %06x", x, picture.at(x, 3),
                              ShadowServer::pattern_pixel(x, 3));
                sample += buf;
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (picture.at(x, y) != ShadowServer::pattern_pixel(x, y)) ++mismatches;
            return mismatches == 0;
        });
        EXPECT_TRUE(exact) << images << " images; " << mismatches << " pixels differ;" << sample << "\n"
                           << server->log_tail();
    }
}

TEST_F(ShadowSession, ThePatternArrivesThroughTheGraphicsPipeline) {
    auto server = ShadowServer::start();
    server->paint_pattern();
    CertificateAnswers answers;
    answers.answer = true;
    auto params = shadow_params(server->port());
    params.graphicsPipeline = true;
    RunningSession session(params, answers.verifier());
    const int w = server->display().width();
    const int h = server->display().height();
    // The pipeline's codecs may be lossy: every channel within 24 of the pattern.
    std::size_t off = 0;
    const auto& picture = session.picture;
    const bool close = session.until([&](const DriverOutputEvent& e) {
        if (!is_desktop_event(e) || !picture.is(w, h)) return false;
        // Counts pixels of this picture alone; the wait goes on until a picture has none that are
        // off.
        off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t got = picture.at(x, y);
                const std::uint32_t want = ShadowServer::pattern_pixel(x, y);
                // Compares the three colour bytes one by one, as signed numbers so that a
                // difference below zero does not wrap. A byte of 0x70 against 0x80 differs by 16
                // and passes; 0x64 against 0x80 differs by 28 and counts.
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                 static_cast<int>((want >> shift) & 0xFF)) > 24) {
                        ++off;
                        // A pixel counts once, however many of its channels are off.
                        break;
                    }
            }
        return off == 0;
    });
    EXPECT_TRUE(close) << off << " pixels off";
}

TEST_F(ShadowSession, KeysAndMouseReachAnXClient) {
    auto server = ShadowServer::start();
    // xev's output goes to a file, where it would normally be held back in blocks. `stdbuf -oL`
    // makes it write line by line, so the polling below sees each event soon after it happens.
    const auto log = server->dir() / "xev.log";
    auto xev = server->display().start_client(
        {"stdbuf", "-oL", "xev", "-geometry", "600x400+0+0", "-event", "keyboard", "-event", "button"}, log);
    // The window is mapped once xwininfo finds it.
    for (int i = 0; i < 600 && server->display().run({"xwininfo", "-name", "Event Tester"}).status != 0; ++i)
        std::this_thread::sleep_for(100ms);
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    ASSERT_TRUE(session.until(is_connected));
    // The window is asked for at the display's corner with 600x400 pixels, so (123,77) lies inside
    // it and xev should report the same numbers as window coordinates.
    auto move = pointer_event(123, 77, "move", 0, 0);
    auto down = pointer_event(123, 77, "down", 0, 0);
    auto up = pointer_event(123, 77, "up", 0, 0);
    // The move goes first so that the button is pressed with the pointer already over the window.
    ASSERT_TRUE(session.offer(input::FastPath{{*move, *down, *up}}));
    // "a" pressed and released (scancode 0x1E).
    ASSERT_TRUE(
        session.offer(input::FastPath{{key_event(0x1E, false, false), key_event(0x1E, false, true)}}));
    auto read_log = [&] {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string text;
    // Up to 300 rounds of about 100 ms. The releases are awaited because they are sent after their
    // presses: once both are in the log, the presses checked below should be there too.
    for (int i = 0; i < 300; ++i) {
        text = read_log();
        if (text.find("KeyRelease") != std::string::npos && text.find("ButtonRelease") != std::string::npos)
            break;
        // The desktop's changes keep coming and are read, as the application reads them.
        (void)session.until([](const DriverOutputEvent&) { return false; }, 100ms);
    }
    EXPECT_NE(text.find("ButtonPress"), std::string::npos) << text;
    EXPECT_NE(text.find("(123,77)"), std::string::npos) << text;
    EXPECT_NE(text.find("(keysym 0x61, a)"), std::string::npos) << text;
}

// The shadow server takes no Unicode input: the view's touch keyboard characters and keys
// outside the scancode table are dropped, and the keys after them still arrive.
TEST_F(ShadowSession, UnicodeInputTheServerCannotTakeIsDroppedAndTheSessionGoesOn) {
    auto& logs = test::LogCapture::get();
    // Drops lines captured earlier, so the count at the end covers this test alone.
    logs.clear();
    auto server = ShadowServer::start();
    const auto log = server->dir() / "xev.log";
    auto xev = server->display().start_client(
        {"stdbuf", "-oL", "xev", "-geometry", "600x400+0+0", "-event", "keyboard"}, log);
    for (int i = 0; i < 600 && server->display().run({"xwininfo", "-name", "Event Tester"}).status != 0; ++i)
        std::this_thread::sleep_for(100ms);
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    ASSERT_TRUE(session.until(is_connected));
    // The pointer over the window gives it the keyboard.
    ASSERT_TRUE(session.offer(input::FastPath{{*pointer_event(100, 100, "move", 0, 0)}}));
    // "é" twice, then "a" (scancode 0x1E).
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            session.offer(input::FastPath{{unicode_event(0x00E9, false), unicode_event(0x00E9, true)}}));
    // Sent after the Unicode events, so its arrival in xev shows that the session got past them
    // and still delivers input.
    ASSERT_TRUE(
        session.offer(input::FastPath{{key_event(0x1E, false, false), key_event(0x1E, false, true)}}));
    std::string text;
    bool ended = false;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        if (text.find("(keysym 0x61, a)") != std::string::npos) break;
        // The desktop's changes are read meanwhile, as the application reads them.
        (void)session.until(
            [&](const DriverOutputEvent& e) {
                // Remembered instead of checked on the spot, because the matcher always returns
                // false to keep reading for the full 100 ms.
                ended = ended || std::holds_alternative<output::Terminated>(e) ||
                        std::holds_alternative<output::ConnectionFailure>(e);
                return false;
            },
            100ms);
    }
    EXPECT_FALSE(ended);
    EXPECT_NE(text.find("(keysym 0x61, a)"), std::string::npos) << text;
    // Takes what is still queued without waiting. The loop above stops as soon as the key shows up
    // in the log, which may leave an end of the session unread.
    while (auto e = session.next(0ms)) {
        EXPECT_FALSE(std::holds_alternative<output::Terminated>(*e));
        EXPECT_FALSE(std::holds_alternative<output::ConnectionFailure>(*e));
    }
    EXPECT_FALSE(session.ended());
    // One line for the kind, however many events were dropped.
    EXPECT_EQ(logs.count("Unicode input"), 1u);
}

TEST_F(ShadowSession, AResizeReconnectsWithTheNewSize) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    ASSERT_TRUE(session.until(is_connected));
    ASSERT_TRUE(session.offer(input::Resize{800, 600, 100}));
    std::optional<ResizeReconnectCause> cause;
    ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
        // Keeps the cause from the event itself, since the events read by until() are not
        // available afterwards.
        if (const auto* r = std::get_if<output::ReconnectForResize>(&e)) cause = r->cause;
        return cause.has_value();
    }));
    // The shadow server never opens Display Control: the request waits for it, then reconnects.
    EXPECT_EQ(*cause, ResizeReconnectCause::CapabilitiesTimedOut);
    // The first Connected was consumed above, so this one can only come from the new connection.
    EXPECT_TRUE(session.until(is_connected));
    // The new connection asks about the certificate again: one question for each of the two
    // connections.
    EXPECT_EQ(answers.asked.load(), 2);
}

TEST_F(ShadowSession, AStopEndsTheSessionAsUserInitiated) {
    auto server = ShadowServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(server->port()), answers.verifier());
    ASSERT_TRUE(session.until(is_connected));
    // Raised once the session is connected, unlike the stop during the certificate question; both
    // have to end with the same reason.
    stop_rdp_session(session.control());
    auto last = last_event(session);
    const auto* end = as<output::Terminated>(last);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(std::holds_alternative<DisconnectReason>(end->end));
    EXPECT_EQ(std::get<DisconnectReason>(end->end).text(), "UserInitiated");
    EXPECT_TRUE(session.ended());
    // After the end the input queue turns events away as Closed, so a sender can tell that the
    // session is gone.
    EXPECT_EQ(session.control().input->offer(input::FastPath{}), InputOffer::Closed);
}

}  // namespace
}  // namespace quorv::rdp::testing
