// The editor window, focus, quit, problem report and update check commands through the real
// dispatcher, with an application handle whose window host records every request.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <mutex>

#include "ipc/editor/quit_check.hpp"
#include "shell/app_handle.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"
#include "unit/desktop/fake_host.hpp"
#include "update/update_check.hpp"

namespace quorv::ipc {
namespace {

// Stands in for the running application: window requests go to a recording host, and quits are
// noted instead of ending the process. Tests change the host and the update options directly
// through the public fields.
class FakeApp final : public shell::AppHandle {
  public:
    desktop::test::FakeHost host;
    update::UpdateCheckOptions update_options;

    shell::WindowHost& windows() override { return host; }
    // Takes the lock because the command may run on a runtime thread while the test thread reads
    // the list.
    void quit(int exit_code) override {
        std::lock_guard lock(mutex_);
        quits_.push_back(exit_code);
    }
    // Appends the token with `&`, so the path passed in must already have a query, as
    // `/?editor=true` does.
    std::string page_url(std::string_view path_and_query) const override {
        return "http://127.0.0.1:1420" + std::string(path_and_query) + "&token=t";
    }
    update::UpdateCheckOptions update_check_options() const override { return update_options; }
    std::vector<int> quits() const {
        std::lock_guard lock(mutex_);
        return quits_;
    }

  private:
    // Mutable so that the const reader can lock it too.
    mutable std::mutex mutex_;
    std::vector<int> quits_;
};

class WindowCommands : public ::testing::Test {
  protected:
    // Without the handle the window commands reject, so it is set before each test; two tests take
    // it away again with a null handle.
    void SetUp() override { shell_->set_app_handle(app_); }
    // Runs a command as if a given window had sent it and waits for the answer. Needed where the
    // result depends on the sender, as with webview_refocus or the reply to the quit question.
    test::Answer call_from(const std::string& window, const std::string& name,
                           const std::string& args = "{}") {
        auto out = shell_->invoke(name, args, window);
        EXPECT_TRUE(out.found) << name;
        EXPECT_EQ(out.answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        return out.answer.get();
    }

    test::TempHome home_;
    std::shared_ptr<test::TestShell> shell_ =
        test::TestShell::create(state::AppState::create(home_.data_dir()));
    std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
};

TEST_F(WindowCommands, OpeningAFileCreatesTheEditorWindowWhichTakesItOnce) {
    auto opened = shell_->call("editor_open_file", R"({"file":{"connectionId":"c1","path":"/tmp/a.txt"}})");
    ASSERT_TRUE(opened.resolved) << opened.json;
    // Stops the test before the reference below is taken into an empty list.
    ASSERT_EQ(app_->host.opened.size(), 1u);
    const auto& spec = app_->host.opened[0];
    EXPECT_EQ(spec.label, "editor-window");
    EXPECT_EQ(spec.url, "http://127.0.0.1:1420/?editor=true&token=t");
    // Opening comes first, then focus; the log records the order of the requests, not just their
    // presence.
    EXPECT_EQ(app_->host.log, (std::vector<std::string>{"open editor-window", "focus editor-window"}));
    EXPECT_TRUE(shell_->events().empty());  // the new window asks for its file itself

    // The file was sent without a name and content, and both come back as empty strings. It is
    // compared as parsed JSON, so key order does not matter here.
    auto pending = call_from("editor-window", "editor_get_pending_file");
    EXPECT_EQ(boost::json::parse(pending.json),
              boost::json::parse(R"({"connectionId":"c1","path":"/tmp/a.txt","filename":"","content":""})"));
    // The first read took the file away, so a reloaded editor page does not open it a second time.
    EXPECT_EQ(call_from("editor-window", "editor_get_pending_file").json, "null");
}

TEST_F(WindowCommands, OpeningAFileInTheOpenEditorSendsItThere) {
    // Makes the host report the editor as already open, which switches the command from creating a
    // window to sending an event.
    app_->host.windows.insert("editor-window");
    const std::string file =
        R"({"connectionId":"c2","path":"/tmp/b.txt","filename":"b.txt","content":"line \"one\"\n"})";
    ASSERT_TRUE(shell_->call("editor_open_file", R"({"file":)" + file + "}").resolved);
    // The width goes from 100 to 101 and back, so the window ends at the size it had, after two
    // real size changes. Focus comes last, when the window is already shown.
    EXPECT_EQ(app_->host.log,
              (std::vector<std::string>{"show editor-window", "set_size editor-window 101x50",
                                        "set_size editor-window 100x50", "focus editor-window"}));
    auto events = shell_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "editor-open-file");
    // Compared as text: the escaped quotes and the line feed in the content must arrive exactly as
    // they were sent.
    EXPECT_EQ(events[0].payload, file);
    // The file went out with the event, so nothing may stay pending, or the editor could receive
    // it twice.
    EXPECT_EQ(shell_->call("editor_get_pending_file").json, "null");
}

TEST_F(WindowCommands, WithoutWindowsOpeningAFileIsNotAvailableAndKeepsNothing) {
    // Makes the host report that it has no windows, as in headless mode.
    app_->host.windowed = false;
    auto opened = shell_->call("editor_open_file", R"({"file":{"connectionId":"c1","path":"/tmp/a.txt"}})");
    EXPECT_FALSE(opened.resolved);
    EXPECT_EQ(opened.json, R"("The editor window is not available in headless mode.")");
    EXPECT_TRUE(app_->host.log.empty());
    // A refused file must not wait for some later editor window.
    EXPECT_EQ(shell_->call("editor_get_pending_file").json, "null");
}

// A file the editor could not open is refused with a sentence before any window is touched.
TEST_F(WindowCommands, AFileOfAnotherShapeIsRefusedAndNothingIsOpened) {
    // With the editor open, a file that got through would show up both in the log and as an event.
    app_->host.windows.insert("editor-window");
    // Each pair holds the arguments and a part of the expected sentence. The cases cover a file
    // that is not an object, a missing id or path, and values of the wrong type.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"file":"/tmp/b.txt"})", "invalid args `file` for command `editor_open_file`: "},
        {R"({"file":{"path":"/tmp/a.txt","line":3}})", "missing field `connectionId`"},
        {R"({"file":{"connectionId":"c1"}})", "missing field `path`"},
        {R"({"file":{"connectionId":"c1","path":7}})",
         "invalid args `file` for command `editor_open_file`: "},
        {R"({"file":{"connectionId":"c1","path":"/a","content":["x"]}})", "`editor_open_file`"},
    };
    for (auto [args, sentence] : cases) {
        auto a = shell_->call("editor_open_file", args);
        EXPECT_FALSE(a.resolved) << args;
        EXPECT_NE(a.json.find(sentence), std::string::npos) << args << " answered " << a.json;
    }
    // Checked once after all cases, since the log and the events collect over the whole loop.
    EXPECT_TRUE(app_->host.log.empty());
    EXPECT_TRUE(shell_->events().empty());
    EXPECT_EQ(shell_->call("editor_get_pending_file").json, "null");
}

TEST_F(WindowCommands, HideAndRefocusActOnTheRightWindow) {
    ASSERT_TRUE(shell_->call("editor_hide_window").resolved);  // no editor window: nothing to hide
    EXPECT_TRUE(app_->host.log.empty());
    app_->host.windows.insert("editor-window");
    ASSERT_TRUE(shell_->call("editor_hide_window").resolved);
    // Sent by the editor window itself: the focus goes to the window that calls, and no window is
    // named in the arguments.
    ASSERT_TRUE(call_from("editor-window", "webview_refocus").resolved);
    EXPECT_EQ(app_->host.log, (std::vector<std::string>{"hide editor-window", "focus editor-window"}));
}

// Before a quit the main page asks the editor window about unsaved edits through the back end: the
// question goes to the editor page only, and every way the exchange can end answers the main page.
class EditorQuitCheck : public WindowCommands {
  protected:
    void SetUp() override {
        // The base set-up must run too, as it installs the application handle the commands need.
        WindowCommands::SetUp();
        app_->host.windows.insert("editor-window");
        // Short limits, so that the test of a page that never answers ends quickly. The 600 ms
        // waits further down are chosen to be three times the 200 ms set here.
        state().slot<ipc::editor_cmd::EditorQuitQuestions>().set_limits(
            {std::chrono::milliseconds(200), std::chrono::milliseconds(20)});
    }
    state::AppState& state() { return *shell_->context()->app_state(); }
    // Returns the pending answer without waiting for it, because the check cannot end until the
    // test has replied as the editor page.
    std::future<test::Answer> start_check() {
        auto out = shell_->invoke("editor_quit_check", "{}", "main");
        EXPECT_TRUE(out.found);
        return std::move(out.answer);
    }
    // Takes the future by reference and uses it up; get() may be called once for each check.
    static test::Answer finish(std::future<test::Answer>& answer) {
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return answer.get();
    }
    // The request id of the question the editor page was sent (after waiting for it).
    std::string asked_id() {
        EXPECT_TRUE(shell_->wait_for_event("editor-quit-check", std::chrono::seconds(30)));
        // Returns the first matching event, so a test that asks more than once has to clear the
        // events between rounds, or it would get the id of a question already closed.
        for (const auto& event : shell_->events())
            if (event.name == "editor-quit-check") {
                // The question must go to the editor page alone, unlike the events with an empty
                // window name.
                EXPECT_EQ(event.window, "editor-window");
                return std::string(boost::json::parse(event.payload).at("requestId").as_string());
            }
        return {};
    }
    // Puts the id and the state into the JSON unescaped, so a caller can pass an escape sequence
    // on purpose. The sending window can be changed to try a reply from the wrong page.
    test::Answer reply(const std::string& id, const std::string& state,
                       const std::string& window = "editor-window") {
        return call_from(window, "editor_quit_reply",
                         R"({"requestId":")" + id + R"(","state":")" + state + R"("})");
    }
};

TEST_F(EditorQuitCheck, WithoutAnEditorWindowNothingIsAsked) {
    // Undoes what the set-up added, so that the host has windows in general but no editor.
    app_->host.windows.clear();
    auto answer = shell_->call("editor_quit_check");
    EXPECT_EQ(answer.json, R"({"outcome":"none"})");
    EXPECT_TRUE(shell_->events().empty());

    // No editor window is a normal outcome, but a host that has no windows at all is an error.
    app_->host.windowed = false;
    auto headless = shell_->call("editor_quit_check");
    EXPECT_FALSE(headless.resolved);
    EXPECT_EQ(headless.json, R"("The editor window is not available in headless mode.")");
}

TEST_F(EditorQuitCheck, AnEditorWindowWithoutItsPageAnswersWithASentence) {
    // The host still has the editor window, but only the main page is listed as loaded. The check
    // must fail at once instead of sending a question that nobody receives.
    shell_->context()->set_pages({{"main", 1}});
    auto answer = shell_->call("editor_quit_check");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"" + std::string(ipc::editor_cmd::kQuitNoPage) + "\"");
    EXPECT_TRUE(shell_->events().empty());
}

TEST_F(EditorQuitCheck, AnEditorPageThatNeverAnswersEndsWithTheDeadlineSentence) {
    auto check = start_check();
    // Waiting for the event first makes sure the question was really sent before the deadline is
    // allowed to pass.
    const std::string id = asked_id();
    auto answer = finish(check);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"" + std::string(ipc::editor_cmd::kQuitNoAnswer) + "\"");
    // The question is closed: a late reply is refused.
    auto late = reply(id, "clean");
    EXPECT_FALSE(late.resolved);
    EXPECT_EQ(late.json, "\"" + std::string(ipc::editor_cmd::kQuitNotOpen) + "\"");
    // Shows that the question left the table when its deadline passed and that the late reply did
    // not put it back.
    EXPECT_EQ(state().slot<ipc::editor_cmd::EditorQuitQuestions>().open_count(), 0u);
}

TEST_F(EditorQuitCheck, AnEditorWithoutEditsAnswersCleanAtOnce) {
    auto check = start_check();
    // A clean reply ends the check by itself, with no `asking` before it.
    EXPECT_TRUE(reply(asked_id(), "clean").resolved);
    EXPECT_EQ(finish(check).json, R"({"outcome":"clean"})");
    EXPECT_TRUE(app_->host.log.empty());  // nothing was brought forward
}

// The user's answer has no deadline (the waits here outlast the first reply's several times over);
// the editor window comes forward while it asks.
TEST_F(EditorQuitCheck, TheUsersAnswerInTheEditorEndsTheCheck) {
    // The four outcomes the editor can report after asking; each is passed on to the main page
    // unchanged.
    for (const char* outcome : {"saved", "discarded", "cancelled", "failed"}) {
        app_->host.log.clear();
        auto check = start_check();
        const std::string id = asked_id();
        // This reply ends the wait for a first sign of life and brings the window forward, but
        // leaves the check open.
        EXPECT_TRUE(reply(id, "asking").resolved);
        // A timeout is the wanted result: after 600 ms, well past the 200 ms limit, the check must
        // still be waiting for the user.
        EXPECT_EQ(check.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout) << outcome;
        EXPECT_TRUE(reply(id, outcome).resolved);
        EXPECT_EQ(finish(check).json, std::string(R"({"outcome":")") + outcome + R"("})");
        EXPECT_EQ(app_->host.log, (std::vector<std::string>{"show editor-window", "restore editor-window",
                                                            "focus editor-window"}));
        // Without this the next round would find this round's question first and reply to an id
        // that is closed.
        shell_->context()->clear_events();
    }
}

// Gone, or loaded again (a new page that knows nothing of the question).
TEST_F(EditorQuitCheck, AnEditorPageThatGoesWhileAskingEndsTheCheckWithASentence) {
    // The value 0 stands for a page that is gone. The value 2 is another number than the 1 set
    // below, which marks the page as loaded anew.
    for (std::uint64_t after : {0, 2}) {
        // Puts the page back to number 1, since the round before has removed it.
        shell_->context()->set_pages({{"main", 1}, {"editor-window", 1}});
        auto check = start_check();
        // The page changes only after it has said that it is asking, when no deadline is left to
        // end the check; noticing the change is the only way out.
        EXPECT_TRUE(reply(asked_id(), "asking").resolved);
        if (after == 0)
            shell_->context()->set_pages({{"main", 1}});
        else
            shell_->context()->set_pages({{"main", 1}, {"editor-window", after}});
        auto answer = finish(check);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, "\"" + std::string(ipc::editor_cmd::kQuitWindowGone) + "\"");
        shell_->context()->clear_events();
    }
}

TEST_F(EditorQuitCheck, OnlyTheEditorPageAnswersAndOnlyWithAKnownState) {
    auto check = start_check();
    const std::string id = asked_id();
    // The main page knows a valid id and sends a valid state, so the refusal can only come from
    // which window is calling.
    auto from_main = reply(id, "discarded", "main");
    EXPECT_FALSE(from_main.resolved);
    EXPECT_EQ(from_main.json, R"("Only the editor window answers its question about unsaved changes.")");
    // Two characters, a backslash and an n, reach the JSON and become a line feed there. The
    // sentence quotes the state as `maybe`, without the line feed.
    auto odd = reply(id, "maybe\\n");
    EXPECT_FALSE(odd.resolved);
    EXPECT_EQ(odd.json, R"("\"maybe\" is not an answer to the editor window's question.")");
    auto unknown = reply("quit-999", "clean");
    EXPECT_EQ(unknown.json, "\"" + std::string(ipc::editor_cmd::kQuitNotOpen) + "\"");
    // None of the refused replies has used up the question, so the proper answer still ends the
    // check.
    EXPECT_TRUE(reply(id, "cancelled").resolved);
    EXPECT_EQ(finish(check).json, R"({"outcome":"cancelled"})");
}

TEST_F(WindowCommands, WithoutAnApplicationHandleTheWindowCommandsReject) {
    shell_->set_app_handle(nullptr);
    for (const char* name :
         {"editor_open_file", "editor_hide_window", "webview_refocus", "editor_quit_check"}) {
        // One set of arguments serves all four commands, although only the first needs a file; the
        // extra key does not bother the others.
        auto a = shell_->call(name, R"({"file":{"connectionId":"c1","path":"/x"}})");
        EXPECT_FALSE(a.resolved) << name;
        EXPECT_EQ(a.json, R"("The application handle is not available.")") << name;
    }
    // The argument is checked before the handle, so a missing file is reported as such even when
    // there is no application.
    auto missing = shell_->call("editor_open_file", "{}");
    EXPECT_FALSE(missing.resolved);
    EXPECT_NE(missing.json.find("`file`"), std::string::npos) << missing.json;
}

TEST_F(WindowCommands, QuitEndsTheApplicationWithCodeZero) {
    EXPECT_EQ(shell_->call("quit_app").json, "null");
    EXPECT_EQ(app_->quits(), std::vector<int>{0});
    // With no handle the command still resolves, and the list keeps its single entry because no
    // second quit reached the application.
    shell_->set_app_handle(nullptr);
    EXPECT_TRUE(shell_->call("quit_app").resolved);  // nothing to end, still answered
    EXPECT_EQ(app_->quits(), std::vector<int>{0});
}

TEST_F(WindowCommands, TheUpdateCheckAsksTheApplicationsFeed) {
    // Plain http is refused for its scheme, which the exact sentence proves: a failed connection
    // would read differently.
    app_->update_options.feed_url = "http://127.0.0.1:1/latest.json";
    auto plain = shell_->call("app_update_check");
    EXPECT_FALSE(plain.resolved);
    EXPECT_EQ(plain.json, R"("The configured updater endpoint must use a secure protocol like `https`.")");

    app_->update_options.feed_url = "https://127.0.0.1:1/latest.json";  // nobody listens there
    // The scheme is accepted now and the connection fails. The wording depends on the system, so
    // the test asks only that the sentence is not empty.
    auto refused = shell_->call("app_update_check");
    EXPECT_FALSE(refused.resolved);
    EXPECT_NE(refused.json, R"("")");
}

TEST_F(WindowCommands, TheProblemReportIsWrittenMasked) {
    ::setenv("USER", "dora", 1);
    ::unsetenv("USERNAME");
    // The log names the user set in the environment just above and a host that only the caller can
    // mark as private, so each kind of masking has one line to work on.
    test::write_file(home_.data_dir() / "logs" / "quorv.log",
                     "2024 INFO start for dora\n2024 ERROR vault at sync.internal failed\n");
    // An entry needs a label as well as its text, because the label becomes the mark in brackets
    // that replaces the text.
    auto bad = shell_->call("report_prepare", R"({"private":[{"text":"sync.internal"}]})");
    EXPECT_FALSE(bad.resolved);
    EXPECT_NE(bad.json.find("missing field `label`"), std::string::npos) << bad.json;

    auto report = shell_->call("report_prepare", R"({"private":[{"text":"sync.internal","label":"host"}]})");
    ASSERT_TRUE(report.resolved) << report.json;
    auto json = boost::json::parse(report.json).as_object();
    // The user name is masked without being listed, while `sync.internal` turns into `[host]`
    // through the label passed in.
    EXPECT_EQ(json.at("log"), "2024 INFO start for [user]\n2024 ERROR vault at [host] failed\n");
    // The list of problems repeats the ERROR line and must be masked as well.
    EXPECT_EQ(json.at("problems"), boost::json::parse(R"(["2024 ERROR vault at [host] failed"])"));
    // The file on disk must hold the same masked text as the answer, so what the user is shown is
    // what the file contains.
    EXPECT_EQ(test::read_file(home_.data_dir() / "logs" / "quorv-report.log"), json.at("log").as_string());
}

}  // namespace
}  // namespace quorv::ipc
