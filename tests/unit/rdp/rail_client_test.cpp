// The RemoteApp channel's client state, fed decoded server PDUs as FreeRDP hands them over.
#include <gtest/gtest.h>

#include "rdp/rail_client.hpp"

namespace quorv::rdp::rail {
namespace {

// Leaves the last two fields, the working folder and the argument text, empty.
Execute exec(std::string program, std::uint16_t flags = 0) {
    return Execute{flags, std::move(program), "", ""};
}

// The handshake is done but the queue is not released, so requests submitted to this client still
// wait. The handshake's event has not been taken either and is the first one a test would see.
Client established_client(std::uint16_t width = 1024, std::uint16_t height = 768) {
    Client c(7601, kDefaultClientStatusFlags, width, height);
    EXPECT_TRUE(c.process(server::Handshake{7601}).ok());
    return c;
}

// Requests submitted to this client go out at once. The events of the handshake and the release
// are thrown away here, so that tests can count their own from zero.
Client released_client() {
    Client c = established_client();
    EXPECT_TRUE(c.release_queue().ok());
    (void)c.take_events();
    return c;
}

TEST(RailClient, TheFirstHandshakeIsAnsweredWithTheInitializationMessagesInOrder) {
    Client c(7601, 0x284, 1920, 1080);
    auto answer = c.process(server::Handshake{9600});
    ASSERT_TRUE(answer.ok()) << answer.message();
    const Rect16 desktop{0, 0, 1920, 1080};
    // The whole list is compared, so the order counts as much as the content. The plain handshake
    // comes first and carries the client's own build number, not the server's 9600.
    const std::vector<Message> expected = {
        Handshake{7601},
        ClientInformation{0x284},
        SystemParameter{0xF001, desktop},
        SystemParameter{0x002F, desktop},
        SystemParameter{0x0025, false},
        SystemParameter{0x100B, false},
        SystemParameter{0x0045, false},
        SystemParameter{0x0021, false},
    };
    EXPECT_EQ(*answer, expected);
    auto events = c.take_events();
    ASSERT_EQ(events.size(), 1U);
    // A plain handshake has no extended flags, hence the empty optional. The 8 is the number of
    // messages in the answer above, and 0 the number of programs waiting in the queue.
    EXPECT_EQ(std::get<event::Handshake>(events[0]), (event::Handshake{std::nullopt, 8, 0}));
    // Taking the events empties the list, so each is handed over once.
    EXPECT_TRUE(c.take_events().empty());
}

TEST(RailClient, AnExtendedHandshakeIsAnsweredWithAPlainOneAndItsFlagsAreRecorded) {
    Client c(7601, 0x284, 800, 600);
    auto answer = c.process(server::HandshakeEx{9600, 0x7});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(std::get<Handshake>(answer->front()), Handshake{7601});
    auto events = c.take_events();
    EXPECT_EQ(std::get<event::Handshake>(events.at(0)).handshake_ex_flags, 0x7U);

    // After a handshake of one kind, a second is refused whichever kind it is. Both are tried on
    // the same client, so the first refusal does not open the way for the next.
    for (const ServerPdu& again : {ServerPdu{server::Handshake{1}}, ServerPdu{server::HandshakeEx{1, 0}}}) {
        auto dup = c.process(again);
        ASSERT_FALSE(dup.ok());
        EXPECT_EQ(dup.message(), "received duplicate RAIL server handshake");
    }
}

TEST(RailClient, AnythingButAHandshakeFirstIsRefusedAndLeavesTheClientWaiting) {
    const std::vector<ServerPdu> early = {server::ExecuteResult{0, 0, 0, "notepad"},
                                          server::SystemParameters{0x11, 1}, server::MinMaxInfo{},
                                          server::ZOrderSync{5}, server::ApplicationId{1, "app", {}, {}}};
    for (const auto& pdu : early) {
        // A new client for each PDU, so that every one of them is really the first to arrive.
        Client c(1, 0x284, 800, 600);
        auto answer = c.process(pdu);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.message(), "received RAIL PDU before server handshake");
        EXPECT_FALSE(c.established());
        // The refusal has not used up the handshake: a proper one is still accepted afterwards.
        EXPECT_TRUE(c.process(server::Handshake{1}).ok());
    }
}

TEST(RailClient, RequestsBeforeTheReleaseWaitAndGoOutTogetherInSubmissionOrder) {
    Client c(1, 0x284, 800, 600);
    // An accepted request with an empty list means that it was queued and there is nothing to send
    // yet.
    for (const char* p : {"a.exe", "b.exe"}) ASSERT_TRUE(c.submit(exec(p))->empty());
    ASSERT_TRUE(c.process(server::Handshake{1}).ok());
    // Established but not yet released: still queued.
    ASSERT_TRUE(c.submit(exec("c.exe"))->empty());
    ASSERT_TRUE(c.submit(Input{Activate{9, true}})->empty());
    auto events = c.take_events();
    // Counts the programs that were waiting when the handshake came, a.exe and b.exe. The third
    // was submitted later and appears only in the count of the release below.
    EXPECT_EQ(std::get<event::Handshake>(events.at(0)).queued_execute_count, 2U);

    auto released = c.release_queue();
    ASSERT_TRUE(released.ok());
    // Programs and other requests share one queue, so the activation goes out after c.exe, just as
    // it was submitted.
    const std::vector<Message> expected = {exec("a.exe"), exec("b.exe"), exec("c.exe"), Activate{9, true}};
    EXPECT_EQ(*released, expected);
    events = c.take_events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(std::get<event::QueueReleased>(events[0]).released_execute_count, 3U);
    // Sending a program does not finish it. It stays pending until the server's result for it
    // arrives.
    EXPECT_EQ(c.pending_executes(), 3U);

    // A second release finds nothing to send and adds no event either.
    EXPECT_TRUE(c.release_queue()->empty());
    EXPECT_TRUE(c.take_events().empty());
    // From now on a request goes out at once.
    EXPECT_EQ(*c.submit(Input{GetApplicationId{4}}), std::vector<Message>{GetApplicationId{4}});
}

TEST(RailClient, ReleasingBeforeTheHandshakeDoesNothing) {
    Client c(1, 0x284, 800, 600);
    ASSERT_TRUE(c.submit(exec("a.exe"))->empty());
    // The call succeeds with an empty list and leaves the client unreleased, so the queued program
    // is kept for a release after the handshake.
    EXPECT_TRUE(c.release_queue()->empty());
    EXPECT_FALSE(c.released());
    EXPECT_EQ(c.queued(), 1U);
    EXPECT_TRUE(c.take_events().empty());
}

TEST(RailClient, TheQueueAndThePendingExecutesAreBounded) {
    Client c(1, 0x284, 800, 600);
    // The queue holds 128 requests of all kinds together; the next one is refused with an error
    // and not dropped silently.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(c.submit(Input{Activate{static_cast<std::uint32_t>(i), true}}).ok());
    auto full = c.submit(Input{Activate{999, true}});
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.message(), "queued RAIL PDUs");

    Client e(1, 0x284, 800, 600);
    // Programs have a lower limit of their own, 64, which is reached here while the queue is only
    // half full.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(e.submit(exec("x.exe")).ok());
    auto too_many = e.submit(exec("x.exe"));
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.message(), "RAIL execute requests");
    EXPECT_TRUE(e.submit(Input{Activate{1, true}}).ok());  // other requests still fit
}

TEST(RailClient, ExecuteResultsMatchTheOldestPendingRequestByFlagsAndExactProgram) {
    Client c = released_client();
    ASSERT_TRUE(c.submit(exec("Notepad.exe", 0x1)).ok());
    ASSERT_TRUE(c.submit(exec("calc.exe")).ok());
    ASSERT_TRUE(c.submit(exec("Notepad.exe", 0x1)).ok());

    // Read the rows in order, as all of them work on the same client and the pending count carries
    // over: it starts at 3, stays there through two mismatches, then falls to 2, 1 and 0. The last
    // row repeats a result whose entry is already gone. The second and third values of a result
    // play no part in the matching.
    struct Case {
        server::ExecuteResult result;
        bool matched;
        std::size_t pending_after;
    };
    const Case cases[] = {
        {{0x1, 0, 0, "notepad.exe"}, false, 3},  // letter case differs
        {{0x0, 0, 0, "Notepad.exe"}, false, 3},  // flags differ
        {{0x1, 3, 2, "Notepad.exe"}, true, 2},   // the older of the two identical ones
        {{0x1, 0, 0, "Notepad.exe"}, true, 1},  {{0x0, 0, 0, "calc.exe"}, true, 0},
        {{0x0, 0, 0, "calc.exe"}, false, 0},
    };
    for (const auto& k : cases) {
        auto answer = c.process(k.result);
        EXPECT_EQ(answer.ok(), k.matched) << k.result.executable;
        if (k.matched) {
            // A result calls for no reply to the server. It is passed on as an event, with its
            // codes unchanged.
            EXPECT_TRUE(answer->empty());
        } else {
            EXPECT_EQ(answer.message(), "received unmatched RAIL execute result");
        }
        // A refused result must not take an entry, or the real result for that program would find
        // none.
        EXPECT_EQ(c.pending_executes(), k.pending_after);
        auto events = c.take_events();
        if (k.matched) {
            ASSERT_EQ(events.size(), 1U);
            EXPECT_EQ(std::get<server::ExecuteResult>(events[0]), k.result);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(RailClient, PendingExecutesAreBoundedWhenSentAtOnce) {
    Client c = released_client();
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(c.submit(exec("x.exe")).ok());
    // With the queue released, the limit falls on programs still waiting for a result. Its message
    // differs from the one for programs that are queued, so the two cases can be told apart.
    auto refused = c.submit(exec("x.exe"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "pending RAIL execute requests");
    EXPECT_EQ(c.pending_executes(), 64U);
}

TEST(RailClient, ServerNotificationsBecomeEventsAndWindowInformationIsIgnored) {
    Client c = released_client();
    const std::vector<ServerPdu> notices = {server::SystemParameters{0x11, 1},
                                            server::LanguageBar{0x2},
                                            server::Compartment{1, 2, 3, 4},
                                            server::ZOrderSync{77},
                                            server::Cloak{5, true},
                                            server::PowerDisplayRequest{true}};
    for (const auto& pdu : notices) ASSERT_TRUE(c.process(pdu)->empty());
    ASSERT_TRUE(c.process(server::ApplicationId{3, "app.id", 42, "app.exe"})->empty());
    for (const ServerPdu& ignored :
         {ServerPdu{server::MinMaxInfo{}}, ServerPdu{server::MoveSize{}}, ServerPdu{server::TaskbarInfo{}}})
        ASSERT_TRUE(c.process(ignored)->empty());
    auto events = c.take_events();
    // Six notices and the application id make seven. The three kinds of window information are
    // accepted but add nothing.
    ASSERT_EQ(events.size(), 7U);
    // Events keep the order in which the PDUs came, so index 3 is the fourth notice. The notices
    // are wrapped in a Control, whereas the application id is an event type of its own.
    EXPECT_EQ(std::get<server::ZOrderSync>(std::get<Control>(events[3])).window_id, 77U);
    EXPECT_TRUE(std::get<server::Cloak>(std::get<Control>(events[4])).cloaked);
    EXPECT_EQ(std::get<server::ApplicationId>(events[6]).process_id, 42U);
}

TEST(RailClient, TheEventQueueIsBounded) {
    Client c = released_client();
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(c.process(server::ZOrderSync{static_cast<std::uint32_t>(i)}).ok());
    // The event that does not fit is refused and the 256 older ones stay. Taking them makes room
    // again for the part below.
    auto lost = c.process(server::ZOrderSync{1000});
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.message(), "queued RAIL events");
    EXPECT_EQ(c.take_events().size(), 256U);

    // A matched result whose event does not fit has still taken its pending entry.
    ASSERT_TRUE(c.submit(exec("a.exe")).ok());
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(c.process(server::ZOrderSync{1}).ok());
    // The program does match, and the error comes from the full event list. The pending entry is
    // removed before the event is added, so the count below is zero.
    EXPECT_FALSE(c.process(server::ExecuteResult{0, 0, 0, "a.exe"}).ok());
    EXPECT_EQ(c.pending_executes(), 0U);
}

TEST(RailClient, TheDesktopSizeIsStoredBeforeTheHandshakeAndAnnouncedAfter) {
    Client c(1, 0x284, 800, 600);
    // Nothing can be sent before the handshake, so the new size is only stored and the returned
    // list is empty.
    EXPECT_TRUE(c.set_desktop_size(1280, 720).empty());
    auto init = c.process(server::Handshake{1});
    const Rect16 size{0, 0, 1280, 720};
    // The two size parameters follow the handshake and the client information, at positions 2 and
    // 3. They carry the stored size and not the 800 by 600 given at construction.
    EXPECT_EQ(std::get<SystemParameter>(init->at(2)), (SystemParameter{0xF001, size}));
    EXPECT_EQ(std::get<SystemParameter>(init->at(3)), (SystemParameter{0x002F, size}));
    const Rect16 bigger{0, 0, 1600, 900};
    const std::vector<Message> expected = {SystemParameter{0xF001, bigger}, SystemParameter{0x002F, bigger}};
    // After the handshake the change is returned for sending at once. Unlike requests, it does not
    // wait for the queue to be released.
    EXPECT_EQ(c.set_desktop_size(1600, 900), expected);
}

TEST(RailClient, InvalidRequestsAreRefusedAndNotQueued) {
    // One character more than is allowed for a program or a working folder, and below the same for
    // the argument text.
    const std::string long_path(261, 'a');
    const std::string long_arguments(8001, 'a');
    // Each row breaks one rule and expects the text that names it. The invalid byte sequences are
    // refused before any conversion to UTF-16 could replace or shorten them.
    const std::vector<std::pair<Request, std::string>> cases = {
        {exec("a.exe", 0x20), "RAIL client request: undefined execute flags 0x0020"},
        {exec(""), "RAIL client request: the program is empty"},
        {exec(long_path), "RAIL client request: the program is longer than 260 characters"},
        {Execute{0, "a.exe", long_path, ""},
         "RAIL client request: the working folder is longer than 260 characters"},
        {Execute{0, "a.exe", "", long_arguments},
         "RAIL client request: the argument text is longer than 8000 characters"},
        {exec("\xFF"), "RAIL client request: the program is not UTF-8"},
        {exec("\xED\xA0\x80.exe"), "RAIL client request: the program is not UTF-8"},  // a surrogate
        {Execute{0, "a.exe", "C:\\\xE0\x80\xAF", ""},                                 // an overlong slash
         "RAIL client request: the working folder is not UTF-8"},
        {Input{SystemCommand{1, 0x1234}}, "RAIL client request: unknown system command 0x1234"},
        {Input{NotifyEvent{1, 2, 0x9999}}, "RAIL client request: unknown notify message 0x9999"},
    };
    for (const auto& [request, message] : cases) {
        Client c(1, 0x284, 800, 600);
        auto refused = c.submit(request);
        ASSERT_FALSE(refused.ok()) << message;
        EXPECT_EQ(refused.message(), message);
        // The check comes before queueing, so a refused request cannot surface later when the
        // queue is released.
        EXPECT_EQ(c.queued(), 0U);
    }
    // At the limits: accepted. A character outside the basic plane counts twice.
    Client c(1, 0x284, 800, 600);
    EXPECT_TRUE(c.submit(exec(std::string(260, 'a'))).ok());
    std::string wide;
    // One character of four UTF-8 bytes that takes two UTF-16 units. 130 of them make 260 units,
    // exactly the limit, although they are 520 bytes long. The single letter added below makes 261
    // and is refused.
    for (int i = 0; i < 130; ++i) wide += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(c.submit(exec(wide)).ok());
    EXPECT_FALSE(c.submit(exec(wide + "a")).ok());
    EXPECT_TRUE(c.submit(Input{SystemCommand{1, 0xF060}}).ok());
    EXPECT_TRUE(c.submit(Input{NotifyEvent{1, 2, 0x0400}}).ok());
}

TEST(RailClient, ExecuteResultCodesHaveSentences) {
    EXPECT_EQ(execute_result_text(0), "the program was started");
    EXPECT_EQ(execute_result_text(3), "the program was not found");
    EXPECT_EQ(execute_result_text(9), "the server is not accepting RemoteApp programs in this session");
    // A code without a sentence of its own gets a general one, so the caller has text to show for
    // any number the server sends.
    EXPECT_EQ(execute_result_text(0x77), "the server reported an unknown result");
}

}  // namespace
}  // namespace quorv::rdp::rail
