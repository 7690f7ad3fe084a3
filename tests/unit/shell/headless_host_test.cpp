/*
 * Exercises the host that runs without windows, and the sentences the plug-in router answers with
 * when a command has no handler. The host's loop runs on the calling thread: run() calls the start
 * function, then works through what was posted until quit() or SIGTERM ends it, and returns the
 * exit code. The router tests need no loop, because the answer is there as soon as route()
 * returns.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "shell/plugin_router.hpp"
#include "shell/window_host.hpp"

namespace quorv::shell {
namespace {

TEST(HeadlessHost, RunsPostedWorkOnItsLoopUntilQuit) {
    auto host = make_headless_host();
    EXPECT_FALSE(host->has_windows());
    std::thread::id loop_thread;
    std::vector<int> order;
    // Posted before the loop exists, so it is kept and runs ahead of the start function: 1 comes
    // before 2.
    ASSERT_TRUE(host->run_on_loop([&] { order.push_back(1); }));
    const int code = host->run([&] {
        loop_thread = std::this_thread::get_id();
        order.push_back(2);
        // On the loop, run_on_loop runs at once; from another thread it is queued.
        ASSERT_TRUE(host->run_on_loop([&] { order.push_back(20); }));
        std::thread other([&] {
            EXPECT_TRUE(host->run_on_loop([&] {
                order.push_back(3);
                host->quit(7);
            }));
        });
        // Joining here means the other thread's work is queued while the loop is still busy with
        // this function, so 3 comes after 20. It also shows that posting does not wait for the
        // work to run; otherwise this join would never return.
        other.join();
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(loop_thread, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 20, 3}));
    EXPECT_FALSE(host->run_on_loop([] {})) << "the loop has ended";
}

TEST(HeadlessHost, HasNoWindowsAndQuitBeforeRunReturnsAtOnce) {
    auto host = make_headless_host();
    EXPECT_FALSE(host->window_exists("main"));
    EXPECT_EQ(host->show("main").message(), "There are no windows in headless mode.");
    EXPECT_FALSE(host->open_window(WindowSpec{}));
    EXPECT_TRUE(host->install_menus_and_tray());
    // A quit before run() is remembered with its code, and run() then accepts a null start
    // function.
    host->quit(3);
    EXPECT_EQ(host->run(nullptr), 3);
}

TEST(HeadlessHost, EndsOnSigterm) {
    auto host = make_headless_host();
    // Raised from inside the loop, once run() is handling the signal; by default SIGTERM would end
    // the whole test process.
    const int code = host->run([] { std::raise(SIGTERM); });
    EXPECT_EQ(code, 0);
}

TEST(PluginRouter, MissingHandlersAnswerWithASentence) {
    PluginRouter headless(true);
    EXPECT_EQ(headless.unavailable_sentence("plugin:dialog|open"),
              "Native dialogs are not available in headless mode.");
    EXPECT_EQ(headless.unavailable_sentence("plugin:clipboard-manager|read_text"),
              "The system clipboard is not available in headless mode.");
    EXPECT_EQ(headless.unavailable_sentence("plugin:menu|new"),
              "`plugin:menu|new` is not available in headless mode.");
    PluginRouter windowed(false);
    EXPECT_EQ(windowed.unavailable_sentence("plugin:menu|new"),
              "`plugin:menu|new` is not available in this build yet.");

    std::string answer;
    // The responder receives JSON text, which is why the expected answer carries its own quotation
    // marks.
    PluginCall call{
        "plugin:dialog|open", "main", {}, nullptr, dispatch::CallResponder([&](bool, std::string json) {
            answer = json;
        })};
    headless.route(call);
    EXPECT_EQ(answer, "\"Native dialogs are not available in headless mode.\"");
    // A registered handler takes precedence over the sentence, even in a headless router.
    headless.add("plugin:dialog|open", [](PluginCall& c) { c.responder.resolve_json("\"/tmp/x\""); });
    PluginCall again{
        "plugin:dialog|open", "main", {}, nullptr, dispatch::CallResponder([&](bool ok, std::string json) {
            answer = ok ? json : "rejected";
        })};
    headless.route(again);
    EXPECT_EQ(answer, "\"/tmp/x\"");
}

}  // namespace
}  // namespace quorv::shell
