// A peer that accepts commands and never finishes them holds the calls that wait on it, and only
// those: a page whose every place is taken by such calls still gets its keystrokes to a healthy
// terminal answered, since stream input is admitted on its own, and its calls that read what the
// back end holds answered, since they take no place.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands_fixture.hpp"
#include "dispatch/origin.hpp"
#include "sftp/remote_run.hpp"

namespace quorv::sftp::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class HungPeerTest : public RegisteredConnectionTest {
  protected:
    // The peer's commands find a `find` that does not end while the test runs: it prints a byte
    // now and then until its own file goes with the test's folder at the test's end.
    void make_peer_hang() {
        const std::string bin = tool_dir("hung-bin", {});
        const std::string trickle = "#!/bin/sh\nwhile [ -e \"$0\" ]; do printf x; /bin/sleep 1; done\n";
        put_file(bin + "/find", trickle, 0755);
        put_file(bin + "/stat", trickle, 0755);
        use_path(bin + ":/usr/bin:/bin");
        auto connections = app_->state->ssh_connections;
        auto handle = handle_;
        app_->shell->runtime().block_on([connections, handle]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            (*map)["conn-1"].connection = handle;
        }());
    }
};

TEST_F(HungPeerTest, CallsWaitingOnAHungPeerLeaveKeystrokesTheirWay) {
    make_peer_hang();
    const json::object terminal{{"id", "healthy"},
                                {"cols", 80},
                                {"rows", 24},
                                {"shell", "/bin/sh"},
                                {"args", json::array{"-c", "stty raw -echo; exec cat"}}};
    ASSERT_TRUE(call("pty_spawn", terminal).resolved);

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string listing = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", scratch_}});
    std::vector<std::future<quorv::test::Answer>> hung;
    for (std::size_t i = 0; i <= dispatch::CallOrigin::kDefaultRunningLimit; ++i)
        hung.push_back(app_->shell->invoke("sftp_list_dir", listing, "main", page).answer);
    EXPECT_EQ(page->running(), dispatch::CallOrigin::kDefaultRunningLimit);
    EXPECT_EQ(page->waiting(), 1u);

    // Keystrokes to the healthy terminal are answered although every place is taken.
    const json::object keys{{"id", "healthy"}, {"data", json::array{'h', 'i'}}};
    auto typed = app_->shell->invoke("pty_write", json::serialize(keys), "main", page).answer;
    const bool answered = typed.wait_for(30s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the keystrokes waited for the hung calls";
    if (answered) {
        EXPECT_TRUE(typed.get().resolved);
    }
    // The hung listings are still waiting on the peer.
    EXPECT_EQ(hung.front().wait_for(0s), std::future_status::timeout);
    (void)call("pty_close", {{"id", "healthy"}});

    // The connection's end ends them (and lets the test end in order).
    cut_connection();
    for (auto& answer : hung) EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
}

TEST_F(HungPeerTest, ACancelledListingAnswersCancelledAndGivesItsPlaceOnAtOnce) {
    make_peer_hang();
    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string listing = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", scratch_}});
    const std::size_t places = dispatch::CallOrigin::kDefaultRunningLimit;
    // Calls 1 to 8 hold every place on the trickling host; 9 and 10 wait.
    std::vector<std::future<quorv::test::Answer>> calls;
    for (std::size_t id = 1; id <= places + 2; ++id)
        calls.push_back(
            app_->shell->invoke("sftp_list_dir", listing, "main", page, 0, static_cast<std::int64_t>(id))
                .answer);
    ASSERT_EQ(page->running(), places);
    ASSERT_EQ(page->waiting(), 2u);
    auto cancelled = [&](std::size_t id) {
        auto& answer = calls[id - 1];
        if (answer.wait_for(30s) != std::future_status::ready) return false;
        const auto got = answer.get();
        return !got.resolved && got.json == "\"Cancelled.\"";
    };

    // A waiting call answers at once and takes no place.
    EXPECT_TRUE(page->cancel(10));
    EXPECT_TRUE(cancelled(10));
    EXPECT_EQ(page->running(), places);
    // A running one answers at once, and its place goes to the first that waits (call 9).
    EXPECT_TRUE(page->cancel(1));
    EXPECT_TRUE(cancelled(1));
    EXPECT_EQ(page->running(), places);
    EXPECT_EQ(calls[8].wait_for(0s), std::future_status::timeout) << "call 9 runs on the host";
    // The next place freed passes call 10 by: it was cancelled already.
    EXPECT_TRUE(page->cancel(2));
    EXPECT_TRUE(cancelled(2));
    EXPECT_EQ(page->running(), places - 1);
    EXPECT_EQ(page->waiting(), 0u);
    // A call ended or unknown is not cancelled again.
    EXPECT_FALSE(page->cancel(1));
    EXPECT_FALSE(page->cancel(99));

    // The page's other calls still run, and the rest end with the connection.
    EXPECT_EQ(app_->shell->invoke("vault_is_locked", "{}", "main", page).answer.get().json, "true");
    cut_connection();
    for (std::size_t id = 3; id <= places + 1; ++id)
        EXPECT_EQ(calls[id - 1].wait_for(30s), std::future_status::ready) << id;
    // Each gives its place back just after its answer.
    for (int i = 0; i < 3000 && page->running() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0u);
}

// Whether process `pid` still runs (a zombie has ended).
bool process_runs(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST_F(HungPeerTest, ACancelledListingEndsItsCommandOnTheHost) {
    // A `find` that says nothing for as long as its file is there, as one walking a huge or hung
    // file system does, and writes its process id where the peer user may write.
    const std::string bin = tool_dir("silent-bin", {});
    const std::string pid_file = scratch_ + "/find.pid";
    put_file(bin + "/find",
             "#!/bin/sh\necho $$ > " + pid_file + "\nwhile [ -e \"$0\" ]; do /bin/sleep 1; done\n", 0755);
    use_path(bin + ":/usr/bin:/bin");
    auto connections = app_->state->ssh_connections;
    auto handle = handle_;
    app_->shell->runtime().block_on([connections, handle]() -> boost::asio::awaitable<void> {
        auto map = co_await connections->lock();
        (*map)["conn-1"].connection = handle;
    }());
    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string listing = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", scratch_}});
    auto answer = app_->shell->invoke("sftp_list_dir", listing, "main", page, 0, 1).answer;
    // The listing runs on the host once its `find` has said where.
    std::string pid;
    for (int i = 0; i < 3000 && pid.empty(); ++i) {
        std::ifstream written(pid_file);
        std::getline(written, pid);
        if (pid.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(pid.empty()) << "the listing's find never ran";
    ASSERT_TRUE(process_runs(pid));

    ASSERT_TRUE(page->cancel(1));
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get().json, "\"Cancelled.\"");
    // The host's `find` ends too, not only the call.
    for (int i = 0; i < 3000 && process_runs(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_runs(pid)) << "find " << pid << " still runs on the host";
    // The connection goes on serving.
    EXPECT_TRUE(call("sftp_mkdir", {{"connectionId", "conn-1"}, {"path", scratch_ + "/after"}}).resolved);
}

TEST_F(HungPeerTest, TrickledBrowserCallsEndAtTheirTotalWithASentence) {
    make_peer_hang();
    const std::string file = scratch_ + "/notes.txt";
    put_file(file, "hello\n", 0644);
    struct Case {
        const char* command;
        std::string path;
        std::chrono::steady_clock::duration total;
    };
    const std::vector<Case> cases = {
        {"sftp_list_dir", scratch_, kBrowseTotal},  // a byte a second: never silent, never done
        {"sftp_read_file", file, kReadTotal},       // its size probe trickles
    };
    std::vector<std::future<quorv::test::Answer>> answers;
    for (const auto& c : cases) {
        const std::string args = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", c.path}});
        answers.push_back(app_->shell->invoke(c.command, args).answer);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(answers[i].wait_for(5min), std::future_status::ready) << cases[i].command;
        const auto got = answers[i].get();
        EXPECT_FALSE(got.resolved) << cases[i].command;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cases[i].total).count();
        EXPECT_EQ(got.json, "\"The host did not answer within " + std::to_string(seconds) + " s.\"")
            << cases[i].command;
    }
    // The connection itself is fine: what does not trickle still answers.
    EXPECT_TRUE(call("sftp_mkdir", {{"connectionId", "conn-1"}, {"path", scratch_ + "/after"}}).resolved);
}

TEST_F(HungPeerTest, CallsThatReadStateAnswerWhileEveryPlaceIsHeldByAStalledListing) {
    make_peer_hang();
    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::string listing = json::serialize(json::object{{"connectionId", "conn-1"}, {"path", scratch_}});
    std::vector<std::future<quorv::test::Answer>> stalled;
    for (std::size_t i = 0; i < dispatch::CallOrigin::kDefaultRunningLimit; ++i)
        stalled.push_back(app_->shell->invoke("sftp_list_dir", listing, "main", page).answer);
    ASSERT_EQ(page->running(), dispatch::CallOrigin::kDefaultRunningLimit);

    // What the page asks at every turn (the lock state, the session tree, its settings, the open
    // connections) is answered although no place is free, and before any stalled listing ends.
    const std::vector<std::pair<std::string, std::string>> quick = {
        {"vault_is_locked", "{}"},      {"session_list_folders", "{}"},
        {"session_list", "{}"},         {"settings_get", R"({"key":"theme"})"},
        {"ssh_list_connections", "{}"},
    };
    for (const auto& [name, args] : quick) {
        auto answer = app_->shell->invoke(name, args, "main", page).answer;
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << name << " waited for a place";
        const auto got = answer.get();
        // An answer of its own: a value, or the command's own sentence (the vault is locked here).
        EXPECT_TRUE(got.resolved || got.json.find("ocked") != std::string::npos) << name << ": " << got.json;
    }
    // Stopping something never waits for a place either: each answers, here that nothing runs.
    const std::vector<std::pair<std::string, std::string>> cancels = {
        {"db_cancel", R"({"id":"none","database":"none","owner":"tab"})"},
        {"db_cancel_job", R"({"job":"none"})"},
    };
    for (const auto& [name, args] : cancels) {
        auto answer = app_->shell->invoke(name, args, "main", page).answer;
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << name << " waited for a place";
        EXPECT_FALSE(answer.get().json.empty()) << name;
    }
    EXPECT_EQ(app_->shell->call("vault_is_locked").json, "true");
    for (auto& answer : stalled) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    // A quick call gives its own place back just after its answer: the stalled listings keep theirs.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (page->running() != dispatch::CallOrigin::kDefaultRunningLimit &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(page->running(), dispatch::CallOrigin::kDefaultRunningLimit);

    cut_connection();
    for (auto& answer : stalled) EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace quorv::sftp::test
