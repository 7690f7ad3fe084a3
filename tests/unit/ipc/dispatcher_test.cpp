#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dispatch/origin.hpp"
#include "ipc/command_table.hpp"
#include "ipc/not_available.hpp"

#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;

class Dispatcher : public testing::Test {
  protected:
    test::TempHome home;
    std::shared_ptr<test::TestShell> shell =
        test::TestShell::create(state::AppState::create(home.data_dir()));
};

TEST_F(Dispatcher, UnknownNamesAreReleasedUnanswered) {
    for (const char* name : {"", "plugin:dialog|message", "Quit_app", "vault_loc"}) {
        auto out = shell->invoke(name);
        EXPECT_FALSE(out.found) << name;
        // The call was released: its responder is gone without an answer.
        EXPECT_THROW(out.answer.get(), std::future_error) << name;
    }
}

TEST_F(Dispatcher, CommandsOfUnbuiltAreasRejectWithOneSentence) {
    // A catalogued name outside every area, in either mode, as the table assembles it.
    for (ipc::Mode mode : {ipc::Mode::Inline, ipc::Mode::Task}) {
        const ipc::CommandEntry entry = ipc::placeholder_entry({"zz_outside_every_area", mode});
        auto answer = shell->call_entry(entry);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, "\"`zz_outside_every_area` is not available in this build yet.\"");
    }
    // And every catalogued name that no area builds today answers the same way.
    for (const auto& e : ipc::command_table()) {
        if (e.task_handler != ipc::not_available_task && e.inline_handler != ipc::not_available_inline)
            continue;
        const std::string name(e.name);
        auto answer = shell->call(name);
        EXPECT_FALSE(answer.resolved) << name;
        EXPECT_EQ(answer.json, "\"`" + name + "` is not available in this build yet.\"");
    }
}

TEST_F(Dispatcher, TaskCommandsAnswerLaterAndEachCallOnce) {
    std::vector<std::future<test::Answer>> answers;
    for (int i = 0; i < 64; ++i) {
        auto out = shell->invoke("rdp_ack");
        ASSERT_TRUE(out.found);
        answers.push_back(std::move(out.answer));
    }
    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
        (void)a.get();  // exactly one answer: a second would have broken the promise
    }
}

// Waits until `done` holds or the time is up.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class PageCalls : public Dispatcher {
  protected:
    std::shared_ptr<state::AppState> state = shell->context()->app_state();
};

TEST_F(PageCalls, BeyondTheLimitCallsWaitInOrderRatherThanBeingRefused) {
    auto page = std::make_shared<dispatch::CallOrigin>(2);
    auto held = state->vault_lock->try_lock();  // every call now waits for the vault
    ASSERT_TRUE(held);
    std::vector<std::future<test::Answer>> answers;
    for (int i = 0; i < 10; ++i)
        answers.push_back(shell->invoke("vault_has_identity", "{}", "main", page).answer);
    EXPECT_EQ(page->running(), 2u);
    EXPECT_EQ(page->waiting(), 8u);
    // A quick call takes no place: it starts at once (and waits for the vault like the others).
    auto quick = shell->invoke("vault_is_locked", "{}", "main", page).answer;
    EXPECT_EQ(page->running(), 2u);
    EXPECT_EQ(page->waiting(), 8u);
    for (auto& a : answers) EXPECT_EQ(a.wait_for(20ms), std::future_status::timeout);
    held.reset();
    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
        auto answer = a.get();
        EXPECT_TRUE(answer.resolved) << answer.json;
        EXPECT_EQ(answer.json, "false");
    }
    ASSERT_EQ(quick.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(quick.get().json, "true");
    EXPECT_TRUE(eventually([&] { return page->running() == 0 && page->waiting() == 0; }));
}

// Stopping a followed log takes no place: with every place held by calls that wait, a stop still
// answers, and the calls that hold the places are still waiting when it has.
TEST_F(PageCalls, StoppingAFollowedLogNeverWaitsForAPlace) {
    auto page = std::make_shared<dispatch::CallOrigin>(2);
    auto held = state->vault_lock->try_lock();
    ASSERT_TRUE(held);
    std::vector<std::future<test::Answer>> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(shell->invoke("vault_has_identity", "{}", "main", page).answer);
    ASSERT_EQ(page->running(), 2u);
    for (const char* stop : {"ctr_logs_stop", "k8s_logs_stop"}) {
        SCOPED_TRACE(stop);
        auto stopped = shell->invoke(stop, R"({"streamId":"log-1"})", "main", page).answer;
        ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
        auto answer = stopped.get();
        EXPECT_TRUE(answer.resolved) << answer.json;
    }
    for (auto& a : waiting) EXPECT_EQ(a.wait_for(0ms), std::future_status::timeout);
    held.reset();
    for (auto& a : waiting) ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
}

TEST_F(PageCalls, AClosedPagesReadsAndUnlockAttemptsDoNotRunButItsWritesComplete) {
    auto page = std::make_shared<dispatch::CallOrigin>(4);
    auto other = std::make_shared<dispatch::CallOrigin>();
    auto held = state->vault_lock->try_lock();
    ASSERT_TRUE(held);
    std::vector<std::future<test::Answer>> reads;
    for (int i = 0; i < 30; ++i) {
        const char* name = i % 2 == 0 ? "vault_unlock" : "vault_is_locked";
        reads.push_back(shell->invoke(name, R"({"password":"wrong"})", "main", page).answer);
    }
    state->close_to_tray.store(true);
    auto write = shell->invoke("set_close_to_tray", R"({"enabled":false})", "main", page).answer;
    auto lock = shell->invoke("vault_lock", "{}", "main", page).answer;
    auto elsewhere = shell->invoke("vault_is_locked", "{}", "other", other).answer;

    page->close();
    held.reset();
    // Another window's call is served; the closed page's reads end without running their bodies.
    ASSERT_EQ(elsewhere.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(elsewhere.get().json, "true");
    for (auto& a : reads) {
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
        auto answer = a.get();
        EXPECT_FALSE(answer.resolved);
        EXPECT_NE(answer.json.find("the page that asked for it has closed"), std::string::npos)
            << answer.json;
    }
    // Calls that write still complete.
    ASSERT_EQ(lock.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(lock.get().json, "null");
    ASSERT_EQ(write.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(write.get().resolved);
    EXPECT_FALSE(state->close_to_tray.load());
}

TEST(CallOriginStreams, CallsOfOneStreamStartOneAtATimeInTheOrderSent) {
    dispatch::CallOrigin page(3);
    std::vector<std::string> started;
    auto call = [&](std::string stream, std::string name) {
        page.admit(std::move(stream), [&started, name] { started.push_back(name); });
    };
    using List = std::vector<std::string>;
    call("pty\na", "a1");
    call("pty\na", "a2");  // its stream is busy: waits although places are free
    call("", "x");
    call("pty\nb", "b1");
    call("pty\nb", "b2");  // waits for b1 alone
    call("", "y");
    EXPECT_EQ(started, (List{"a1", "x", "b1", "y"}));
    EXPECT_EQ(page.waiting(), 2u);

    page.finished("pty\na");  // a2 is next in its stream; b2 still waits for b1
    EXPECT_EQ(started, (List{"a1", "x", "b1", "y", "a2"}));
    page.finished("");  // x ends: nothing else waits for a place
    EXPECT_EQ(started.size(), 5u);
    call("pty\na", "a3");  // queued behind a2 although nothing of its own waits
    page.finished("pty\nb");
    EXPECT_EQ(started.back(), "b2");
    page.finished("pty\na");
    EXPECT_EQ(started.back(), "a3");
    for (const char* stream : {"", "pty\nb", "pty\na"}) page.finished(stream);
    EXPECT_EQ(page.running(), 0u);
    EXPECT_EQ(page.waiting(), 0u);
    call("pty\na", "a4");  // nothing of the stream is left behind: it starts at once
    EXPECT_EQ(started.back(), "a4");
}

// Calls that hold every place (waiting on a peer that never answers) keep other calls waiting,
// but never a stream's input: that is admitted on its own.
TEST(CallOriginStreams, StreamInputNeverWaitsForPlacesHeldByOtherCalls) {
    dispatch::CallOrigin page(2);
    std::vector<std::string> started;
    auto call = [&](std::string stream, std::string name) {
        page.admit(std::move(stream), [&started, name] { started.push_back(name); });
    };
    using List = std::vector<std::string>;
    call("", "hung1");
    call("", "hung2");
    call("", "more");  // no place left
    call("pty\nt", "key1");
    call("ssh\nc", "key2");
    call("pty\nt", "key3");  // waits for key1 only
    EXPECT_EQ(started, (List{"hung1", "hung2", "key1", "key2"}));
    EXPECT_EQ(page.running(), 2u);
    page.finished("pty\nt");
    EXPECT_EQ(started.back(), "key3");
    EXPECT_EQ(page.waiting(), 1u);  // "more" still waits for a place
    page.finished("");
    EXPECT_EQ(started.back(), "more");
}

// Calls that name their peer take that peer's own places: a peer whose calls all stall holds
// none of the shared places, nor those of another peer.
TEST(CallOriginStreams, EachPeerHasPlacesOfItsOwn) {
    dispatch::CallOrigin page(2);
    std::vector<std::string> started;
    auto call = [&](std::string key, std::string name) {
        page.admit(std::move(key), [&started, name] { started.push_back(name); });
    };
    using List = std::vector<std::string>;
    const std::string silent = dispatch::CallOrigin::peer_key("db\nsilent");
    const std::string well = dispatch::CallOrigin::peer_key("db\nwell");
    call(silent, "s1");
    call(silent, "s2");
    call(silent, "s3");  // the silent peer's places are held
    call(well, "w1");
    call(well, "w2");
    call("", "x");
    call("", "y");
    call("", "z");  // the shared places are held by x and y alone
    EXPECT_EQ(started, (List{"s1", "s2", "w1", "w2", "x", "y"}));
    EXPECT_EQ(page.running(), 6u);
    EXPECT_EQ(page.waiting(), 2u);
    page.finished(well);  // frees a place of the healthy peer only
    EXPECT_EQ(started.size(), 6u);
    page.finished("");
    EXPECT_EQ(started.back(), "z");
    page.finished(silent);
    EXPECT_EQ(started.back(), "s3");
    for (const std::string& key : {silent, silent, well, std::string(), std::string()}) page.finished(key);
    EXPECT_EQ(page.running(), 0u);
    EXPECT_EQ(page.waiting(), 0u);
}

}  // namespace
}  // namespace quorv

namespace quorv {
namespace {

// Quick calls have places of their own: they start whatever holds the shared places, a burst of
// them runs only as many at once as the bound, and a page's waiting calls stop at their ceiling
// with a refusal instead of growing.
TEST(CallOriginQuick, QuickCallsHavePlacesOfTheirOwnAndWaitingCallsACeiling) {
    dispatch::CallOrigin page(2);
    std::size_t started = 0;
    const std::string quick = dispatch::CallOrigin::quick_key();
    auto call = [&](const std::string& key) { return page.admit(key, [&started] { ++started; }); };
    EXPECT_TRUE(call(""));
    EXPECT_TRUE(call(""));  // the shared places are held
    EXPECT_TRUE(call(quick));
    EXPECT_TRUE(call(quick));
    EXPECT_EQ(started, 4u);
    for (std::size_t i = 0; i < dispatch::CallOrigin::kWaitingLimit; ++i) ASSERT_TRUE(call(quick));
    EXPECT_EQ(started, 4u) << "a burst of quick calls runs only the bound at once";
    EXPECT_EQ(page.waiting(), dispatch::CallOrigin::kWaitingLimit);
    EXPECT_FALSE(call(quick));
    EXPECT_FALSE(call(""));
    EXPECT_TRUE(call(dispatch::CallOrigin::peer_key("db\nx"))) << "a call with a free place never waits";
    EXPECT_EQ(started, 5u);
    page.finished(quick);
    EXPECT_EQ(started, 6u);
    EXPECT_TRUE(call(quick)) << "a place in the queue came free";
    EXPECT_EQ(page.waiting(), dispatch::CallOrigin::kWaitingLimit);
}

}  // namespace
}  // namespace quorv
