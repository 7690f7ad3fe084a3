// The main window's full-screen switch: the maximised state is put back at most once, a missing
// main window is refused with the flag untouched, and a failing window operation stops the steps
// after it.
#include "desktop/main_fullscreen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::desktop {
namespace {

// A window host with one window whose maximised and full-screen state it keeps; an operation
// named in `fail` fails once.
class StateHost final : public shell::WindowHost {
  public:
    // These fields are both the starting state and the result: a test sets them, and successful
    // operations change them.
    bool has_main = true;
    bool maximized = false;
    bool fullscreen = false;
    // Takes "ask" or one of the names written to the log. "ask" makes is_maximized fail on every
    // call, because that method is const and leaves the name in place.
    std::string fail;
    std::vector<std::string> log;

    bool has_windows() const override { return true; }
    int run(std::function<void()>) override { return 0; }
    void quit(int) override {}
    Status run_on_loop(std::function<void()> fn) override {
        fn();
        return ok_status();
    }
    void set_handlers(shell::HostHandlers) override {}
    Status install_menus_and_tray() override { return ok_status(); }
    Status open_window(const shell::WindowSpec&) override { return ok_status(); }
    // Only the label "main" is known, so a switch that looked for another window would find none.
    bool window_exists(std::string_view label) const override { return has_main && label == "main"; }
    Status show(std::string_view) override { return ok_status(); }
    Status restore(std::string_view) override { return ok_status(); }
    Status focus(std::string_view) override { return ok_status(); }
    Status hide(std::string_view) override { return ok_status(); }
    Result<shell::PhysicalSize> outer_size(std::string_view) const override { return shell::PhysicalSize{}; }
    Status set_size(std::string_view, shell::PhysicalSize) override { return ok_status(); }
    Result<bool> is_maximized(std::string_view) const override {
        if (fail == "ask") return make_error("ask failed");
        return maximized;
    }
    // The attempt is logged first and the state changes only on success, so after a failure the
    // log shows the request while maximized keeps its old value.
    Status set_maximized(std::string_view, bool on) override {
        log.push_back(on ? "maximize" : "unmaximize");
        if (take(on ? "maximize" : "unmaximize")) return make_error("maximise failed");
        maximized = on;
        return ok_status();
    }
    Status set_fullscreen(std::string_view, bool on) override {
        log.push_back(on ? "fullscreen" : "unfullscreen");
        if (take(on ? "fullscreen" : "unfullscreen")) return make_error("full screen failed");
        fullscreen = on;
        return ok_status();
    }

  private:
    // Clearing the name makes the failure happen once; a retry of the same operation would
    // succeed.
    bool take(const std::string& op) {
        if (fail != op) return false;
        fail.clear();
        return true;
    }
};

using Log = std::vector<std::string>;

TEST(MainFullscreen, MaximisedWindowComesBackMaximisedOnce) {
    StateHost host;
    host.maximized = true;
    std::atomic<bool> flag{false};
    // Switching on reads the maximised state into the flag, then unmaximises before going full
    // screen.
    ASSERT_TRUE(switch_main_fullscreen(host, flag, true));
    EXPECT_TRUE(host.fullscreen);
    EXPECT_FALSE(host.maximized);
    EXPECT_TRUE(flag.load());
    ASSERT_TRUE(switch_main_fullscreen(host, flag, false));
    // The first switch off found the flag set, so it maximised the window and cleared the flag.
    // This second one finds it clear and only leaves full screen, which is why the log has one
    // maximize but two unfullscreen entries.
    ASSERT_TRUE(switch_main_fullscreen(host, flag, false));
    EXPECT_EQ(host.log, (Log{"unmaximize", "fullscreen", "unfullscreen", "maximize", "unfullscreen"}));
    EXPECT_TRUE(host.maximized);
    EXPECT_FALSE(flag.load());
}

TEST(MainFullscreen, OffWithoutOnAndSecondOnFollowsTheWindow) {
    StateHost host;
    std::atomic<bool> flag{false};
    // With the flag clear there is nothing to put back, so a window that was not maximised stays
    // that way.
    ASSERT_TRUE(switch_main_fullscreen(host, flag, false));
    EXPECT_EQ(host.log, (Log{"unfullscreen"}));
    EXPECT_FALSE(host.maximized);

    // Switched on while maximised, then on again: the window is no longer maximised then.
    host.log.clear();
    host.maximized = true;
    ASSERT_TRUE(switch_main_fullscreen(host, flag, true));
    // Each switch on overwrites the flag with the window's present state. The first stored true
    // and unmaximised the window; this one reads false and stores that, so the switch off below
    // does not maximise.
    ASSERT_TRUE(switch_main_fullscreen(host, flag, true));
    ASSERT_TRUE(switch_main_fullscreen(host, flag, false));
    EXPECT_EQ(host.log, (Log{"unmaximize", "fullscreen", "fullscreen", "unfullscreen"}));
    EXPECT_FALSE(host.maximized);
}

TEST(MainFullscreen, FailuresStopTheStepsAfterThem) {
    struct Case {
        const char* fail;
        bool on;
        bool flag_before;
        bool maximized_before;
        std::string error;
        bool flag_after;
        Log log;
    };
    // The flags show where each step sits. A failed question changes nothing. A failed unmaximize
    // leaves the flag true, so it is stored before the window is touched. A failed fullscreen has
    // already replaced true with the window's false. A failed unfullscreen keeps the flag, so
    // another switch off can still maximise. A failed maximize has already cleared it, so a
    // further switch off would not try again.
    const Case cases[] = {
        {"ask", true, false, true, "ask failed", false, {}},
        {"unmaximize", true, false, true, "maximise failed", true, {"unmaximize"}},
        {"fullscreen", true, true, false, "full screen failed", false, {"fullscreen"}},
        {"unfullscreen", false, true, false, "full screen failed", true, {"unfullscreen"}},
        {"maximize", false, true, false, "maximise failed", false, {"unfullscreen", "maximize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        // A new host for each case, since the log and the window state would otherwise carry over.
        StateHost host;
        host.fail = c.fail;
        host.maximized = c.maximized_before;
        std::atomic<bool> flag{c.flag_before};
        auto done = switch_main_fullscreen(host, flag, c.on);
        // The error is read next, so an unexpected success has to stop the test here.
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, c.error);
        EXPECT_EQ(flag.load(), c.flag_after);
        EXPECT_EQ(host.log, c.log);
    }
}

TEST(MainFullscreen, NoMainWindowLeavesTheFlag) {
    StateHost host;
    host.has_main = false;
    for (bool on : {true, false}) {
        // Starting from true makes a stray write visible: this host is not maximised, so switching
        // on would store false. The check for the window therefore comes before any change to the
        // flag, in both directions.
        std::atomic<bool> flag{true};
        auto done = switch_main_fullscreen(host, flag, on);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, "no main window");
        EXPECT_TRUE(flag.load());
        EXPECT_TRUE(host.log.empty());
    }
}

}  // namespace
}  // namespace quorv::desktop
