// RemoteApp sessions against the scripted RDP server (127.0.0.1) speaking the server side of the
// RemoteApp channel: the handshake and the client's answer, the launch that waits for it, execute
// results of every kind, window notices, and the faults that end a session.
#include <gtest/gtest.h>

#include "peers/rdp_script_rail.hpp"
#include "peers/rdp_script_server.hpp"
#include "session_fixture.hpp"

namespace quorv::rdp::testing {
namespace {

using testpeers::RailClientPdu;
namespace pdu = testpeers::rail_pdu;

// Pairs the scripted server with its RemoteApp channel. The channel is added in the constructor,
// before any test can connect a session to the port.
struct RailServer {
    std::unique_ptr<testpeers::RdpScriptServer> server = testpeers::RdpScriptServer::start();
    std::shared_ptr<testpeers::RailScript> rail = std::make_shared<testpeers::RailScript>();
    RailServer() { server->add_channel(rail); }
    // The message is handed to the channel first and the server woken afterwards, so that the
    // server finds it when it looks.
    void send(std::vector<std::uint8_t> p) {
        rail->send(std::move(p));
        server->wake();
    }
};

// Returns a change to the configuration that switches RemoteApp mode on. With a program it also
// sets a launch for the session start; with `std::nullopt` the channel is there but nothing is
// launched. The program is captured by value because the function is used after this call has
// returned.
std::function<void(ValidatedRdpConfig&)> remote_app(std::optional<std::string> program) {
    return [program](ValidatedRdpConfig& c) {
        c.remote_application_mode = true;
        c.client_build = 19041;
        if (program) c.remote_app = RemoteAppLaunch{*program, "C:\\work", "/x", 0};
    };
}

// Reads events until one of type `T` arrives and returns a copy of it, or `nullopt` if the wait
// ends without one. Events of other types met on the way are not returned, so tests ask for events
// in the order they expect them.
template <class T>
std::optional<T> next_of(RunningSession& session) {
    std::optional<T> found;
    if (!session.until([&](const DriverOutputEvent& e) {
            if (const auto* t = std::get_if<T>(&e)) found = *t;
            return found.has_value();
        }))
        return std::nullopt;
    return found;
}

std::size_t count_type(const std::vector<RailClientPdu>& pdus, std::uint16_t type) {
    return static_cast<std::size_t>(
        std::count_if(pdus.begin(), pdus.end(), [&](const RailClientPdu& p) { return p.type == type; }));
}

TEST(RemoteAppSession, TheHandshakeIsAnsweredAndTheLaunchWaitsForTheGracePeriod) {
    RailServer s;
    CertificateAnswers answers;
    // Certificate questions are answered with yes, so the connection can go on. The last check of
    // this test counts how often the question came.
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port(), 800, 600), answers.verifier(),
                           remote_app("notepad.exe"));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(s.server->client_channels().has_value());
    ASSERT_TRUE(s.rail->wait_open());
    // Nothing goes out before the server's handshake.
    EXPECT_TRUE(s.rail->received().empty());

    s.send(pdu::handshake(9600));
    auto handshake = next_of<output::RailHandshake>(session);
    ASSERT_TRUE(handshake);
    // A plain handshake carries no extended flags, hence the `nullopt`. The final 1 is the
    // configured launch, still queued at this moment; the release event that follows must count
    // the same one.
    EXPECT_EQ(handshake->handshake, (rail::event::Handshake{std::nullopt, 8, 1}));
    auto released = next_of<output::RailQueueReleased>(session);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->released_execute_count, 1U);

    // The launch is the last message expected, so once it has arrived the copy taken next holds
    // the whole sequence.
    ASSERT_TRUE(s.rail->wait_for([](const auto& r) { return count_type(r, pdu::kExec) == 1; }));
    const auto got = s.rail->received();
    // The initialization messages in order, then the launch; FreeRDP sends nothing of its own.
    // (FreeRDP 2 cannot encode the display-change parameter: it is the one message left out.)
    std::vector<std::pair<std::uint16_t, std::uint32_t>> order;
    // The parameter is compared for system parameter messages only; the other types get 0, so one
    // list can check both order and parameters.
    for (const auto& p : got) order.emplace_back(p.type, p.type == pdu::kSysParam ? p.parameter : 0);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {pdu::kHandshake, 0},     {pdu::kClientStatus, 0},  {pdu::kSysParam, 0x002F},
        {pdu::kSysParam, 0x0025}, {pdu::kSysParam, 0x100B}, {pdu::kSysParam, 0x0045},
        {pdu::kSysParam, 0x0021}, {pdu::kExec, 0}};
    // An ASSERT, because the checks below index `got` up to 7 and rely on this exact order.
    ASSERT_EQ(order, expected);
    // The build number set by `remote_app`, which the client must repeat in its own handshake.
    EXPECT_EQ(got[0].build_number, 19041U);
    EXPECT_EQ(got[1].flags, 0x284U);
    // The work area covers the whole desktop that was asked for, 800 by 600 from the origin.
    EXPECT_EQ(got[2].rect, (std::vector<std::uint16_t>{0, 0, 800, 600}));
    for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(got[i].flags, 0U) << i;  // each switched off
    EXPECT_EQ(got[7].executable, "notepad.exe");
    EXPECT_EQ(got[7].working_dir, "C:\\work");
    EXPECT_EQ(got[7].arguments, "/x");

    // Flags and program name repeat those of the launch, which is what lets the client match the
    // result to it.
    s.send(pdu::exec_result(0, 0, 0, "notepad.exe"));
    auto result = next_of<output::RailExecuteResult>(session);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, (rail::server::ExecuteResult{0, 0, 0, "notepad.exe"}));
    EXPECT_EQ(answers.asked.load(), 1);
}

// Runs one execute at a time for the codes 0 to 9 and checks that code, raw result and program
// name come through unchanged. For code 3 that is `app3.exe` with the raw result 0x80070003.
TEST(RemoteAppSession, EveryExecuteResultCodeReachesTheApplication) {
    RailServer s;
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port()), answers.verifier(), remote_app(std::nullopt));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(s.rail->wait_open());
    s.send(pdu::handshake_ex(9600, 0x7));
    auto handshake = next_of<output::RailHandshake>(session);
    ASSERT_TRUE(handshake);
    // Here the extended handshake is used, so its flags must be present, in contrast to the plain
    // handshake of the test before.
    EXPECT_EQ(handshake->handshake.handshake_ex_flags, 0x7U);
    // No program was configured, so nothing waits, yet the release is still reported. Waiting for
    // that release makes sure the executes below go out directly.
    EXPECT_EQ(handshake->handshake.queued_execute_count, 0U);
    ASSERT_TRUE(next_of<output::RailQueueReleased>(session));

    // RAIL_EXEC_S_OK, then E_HOOK_NOT_LOADED .. E_SESSION_LOCKED, E_FAIL, E_NOT_IN_ALLOWLIST.
    for (std::uint16_t code = 0; code <= 9; ++code) {
        const std::string program = "app" + std::to_string(code) + ".exe";
        ASSERT_TRUE(session.offer(input::RailExecute{rail::Execute{0x2, program, "", ""}}));
        // The program name differs in each round, so a launch left from an earlier round cannot
        // satisfy this wait.
        ASSERT_TRUE(s.rail->wait_for([&](const auto& r) {
            return !r.empty() && r.back().type == pdu::kExec && r.back().executable == program;
        })) << code
            << " " << [&] {
                   // Lists the type and program of everything received. It is part of the streamed
                   // failure text, so it runs only when the wait has failed.
                   std::string t;
                   for (const auto& p : s.rail->received())
                       t += std::to_string(p.type) + ":" + p.executable + " ";
                   return t;
               }();
        EXPECT_EQ(s.rail->received().back().flags, 0x2U);
        // The result has to repeat the flags and name of the execute just sent; a result that
        // matches no outstanding one ends the session.
        s.send(pdu::exec_result(0x2, code, 0x80070000U + code, program));
        auto result = next_of<output::RailExecuteResult>(session);
        ASSERT_TRUE(result) << code;
        EXPECT_EQ(result->result, (rail::server::ExecuteResult{0x2, code, 0x80070000U + code, program}));
        EXPECT_FALSE(rail::execute_result_text(code).empty());
    }
}

// Covers both directions: a client request held back until the release, server notices turned into
// events, and a request sent after the release.
TEST(RemoteAppSession, WindowNoticesAndApplicationIdsBecomeEvents) {
    RailServer s;
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port()), answers.verifier(), remote_app(std::nullopt));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(s.rail->wait_open());
    // A window request before the handshake waits for the release.
    ASSERT_TRUE(session.offer(input::RailInput{rail::Input{rail::GetApplicationId{42}}}));
    s.send(pdu::handshake(9600));
    ASSERT_TRUE(next_of<output::RailQueueReleased>(session));
    // The request was offered before the handshake, so its arrival shows that it was kept and sent
    // rather than dropped.
    ASSERT_TRUE(s.rail->wait_for([](const auto& r) { return count_type(r, pdu::kGetAppIdRequest) == 1; }));
    EXPECT_EQ(s.rail->received().back().window_id, 42U);

    s.send(pdu::min_max_info(42));  // accepted and ignored
    s.send(pdu::zorder_sync(42));
    s.send(pdu::cloak(42, true));
    s.send(pdu::app_id_response(42, "Contoso.App"));
    std::vector<DriverOutputEvent> events;
    // The application id is sent last, so when its event arrives the earlier notices have been
    // dealt with. Exactly three collected events then means that the min-max notice produced
    // neither kind.
    ASSERT_TRUE(session.until([&](const DriverOutputEvent& e) {
        if (std::holds_alternative<output::RailControl>(e) ||
            std::holds_alternative<output::RailApplicationId>(e))
            events.push_back(e);
        return std::holds_alternative<output::RailApplicationId>(e);
    }));
    ASSERT_EQ(events.size(), 3U);
    const auto& zorder = std::get<output::RailControl>(events[0]).control;
    EXPECT_EQ(std::get<rail::server::ZOrderSync>(zorder).window_id, 42U);
    const auto& cloaked = std::get<rail::server::Cloak>(std::get<output::RailControl>(events[1]).control);
    EXPECT_TRUE(cloaked.cloaked);
    const auto& id = std::get<output::RailApplicationId>(events[2]).id;
    EXPECT_EQ(id.window_id, 42U);
    EXPECT_EQ(id.application_id, "Contoso.App");
    // The response names a window and an application but no process, and this must show as an
    // absent value rather than as zero.
    EXPECT_FALSE(id.process_id.has_value());

    // Window requests after the release go out at once.
    ASSERT_TRUE(session.offer(input::RailInput{rail::Input{rail::SystemCommand{42, 0xF060}}}));
    ASSERT_TRUE(s.rail->wait_for([](const auto& r) { return count_type(r, pdu::kSysCommand) == 1; }));
    EXPECT_EQ(s.rail->received().back().command, 0xF060);
}

TEST(RemoteAppSession, ANewDesktopSizeIsAnnouncedAsTheWorkArea) {
    RailServer s;
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port(), 640, 480), answers.verifier(),
                           remote_app(std::nullopt));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(s.rail->wait_open());
    s.send(pdu::handshake(9600));
    ASSERT_TRUE(next_of<output::RailQueueReleased>(session));
    // Resized only after the release, so the work area of the first size belongs to the
    // initialization and the new one has to be a separate message.
    s.server->resize_desktop(1024, 768);
    // Searches all messages for the new rectangle, since the initialization already sent the same
    // parameter with 640 by 480. Matching on the parameter alone would succeed at once.
    EXPECT_TRUE(s.rail->wait_for([](const auto& r) {
        return std::any_of(r.begin(), r.end(), [](const RailClientPdu& p) {
            return p.type == pdu::kSysParam && p.parameter == 0x002F &&
                   p.rect == std::vector<std::uint16_t>{0, 0, 1024, 768};
        });
    }));
}

// Results are matched to launches by exact name. The release is awaited first, so a launch of
// `calc.exe` is outstanding and the result fails to match only through its letter case.
TEST(RemoteAppSession, AnUnmatchedExecuteResultEndsTheSession) {
    RailServer s;
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port()), answers.verifier(), remote_app("calc.exe"));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(s.rail->wait_open());
    s.send(pdu::handshake(9600));
    ASSERT_TRUE(next_of<output::RailQueueReleased>(session));
    s.send(pdu::exec_result(0, 0, 0, "CALC.EXE"));  // differs in letter case only
    auto end = next_of<output::Terminated>(session);
    ASSERT_TRUE(end);
    // Gives null when the session ended in some way other than an error, which the next ASSERT
    // turns into a failure.
    const auto* error = std::get_if<SessionError>(&end->end);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "RAIL");
    EXPECT_EQ(error->description, "received unmatched RAIL execute result");
}

// The two halves differ in when the program is asked for. An execute offered to a running session
// is refused with an event and the session continues, while a launch in the configuration ends the
// session with an error.
TEST(RemoteAppSession, WithoutRemoteAppAnExecuteFailsAndALaunchEndsTheSession) {
    auto server = testpeers::RdpScriptServer::start();
    CertificateAnswers answers;
    answers.answer = true;
    {
        // No configuration change is passed, so RemoteApp mode is not switched on by this test.
        // The scope ends this session before the second one starts against a server of its own.
        RunningSession session(shadow_params(server->port()), answers.verifier());
        ASSERT_TRUE(next_of<output::Connected>(session));
        ASSERT_TRUE(session.offer(input::RailExecute{rail::Execute{0x1, "notepad.exe", "", ""}}));
        auto failed = next_of<output::RailExecuteFailed>(session);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->reason, output::RailFailure::Disabled);
        EXPECT_EQ(failed->flags, 0x1);
        EXPECT_EQ(failed->executable, "notepad.exe");
        // The session goes on: an invalid request is refused while queueing, and reported as such.
        EXPECT_FALSE(session.ended());
    }
    auto again = testpeers::RdpScriptServer::start();
    RunningSession session(shadow_params(again->port()), answers.verifier(), [](ValidatedRdpConfig& c) {
        // Sets the launch without `remote_application_mode`, a combination that `remote_app` never
        // produces.
        c.remote_app = RemoteAppLaunch{"notepad.exe", "", "", 0};  // no RemoteApp channel
    });
    auto end = next_of<output::Terminated>(session);
    ASSERT_TRUE(end);
    const auto* error = std::get_if<SessionError>(&end->end);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "RemoteApp launch requested without a RAIL static channel");
}

// The server never sends its handshake here, so the refusal must come from the client's own check
// while queueing. The channel is enabled, which is why the reason is `NotQueued` and not
// `Disabled` as in the test before.
TEST(RemoteAppSession, AnInvalidExecuteIsReportedAsNotQueued) {
    RailServer s;
    CertificateAnswers answers;
    answers.answer = true;
    RunningSession session(shadow_params(s.server->port()), answers.verifier(), remote_app(std::nullopt));
    ASSERT_TRUE(next_of<output::Connected>(session));
    ASSERT_TRUE(session.offer(input::RailExecute{rail::Execute{0x40, "x.exe", "", ""}}));
    auto failed = next_of<output::RailExecuteFailed>(session);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->reason, output::RailFailure::NotQueued);
    // The refused flags come back unchanged, so the application can tell which request failed.
    EXPECT_EQ(failed->flags, 0x40);
}

}  // namespace
}  // namespace quorv::rdp::testing
