/*
 * Runs the menu, tray, close and resize handlers against a fake host and a recording emitter. The
 * host's log shows which window requests were made and in what order, and the emitter shows what
 * was sent to the page. Handlers look up their window in the host, so tests insert "main" or an
 * editor label first. Quitting and closing share one pattern: the page is asked by an event, and
 * the handler acts by itself when that event cannot be sent.
 */
#include "desktop/shell_handlers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "unit/desktop/fake_host.hpp"

namespace quorv::desktop {
namespace {

using test::FakeHost;
using test::RecordingEmitter;
using Strings = std::vector<std::string>;

struct MenuCase {
    const char* id;
    bool main_exists;
    const char* expected_event;  // null: nothing sent
};

TEST(MenuEvent, ForwardsCopyAndPasteOnlyWhenMainExists) {
    // Ids are compared exactly, so "Copy" does nothing. "show" is handled by the tray menu but not
    // by the menu bar, and "cut" is not forwarded even though a main window exists.
    const MenuCase cases[] = {
        {"copy", true, "menu-copy"}, {"paste", true, "menu-paste"}, {"copy", false, nullptr},
        {"paste", false, nullptr},   {"show", true, nullptr},       {"Copy", true, nullptr},
        {"cut", true, nullptr},
    };
    for (const auto& c : cases) {
        FakeHost host;
        if (c.main_exists) host.windows.insert("main");
        RecordingEmitter emitter;
        on_menu_event(host, emitter, c.id);
        if (c.expected_event) {
            ASSERT_EQ(emitter.sent.size(), 1u) << c.id;
            // The event goes out with an empty window name, unlike a close request, which carries
            // the label of its window.
            EXPECT_EQ(emitter.sent[0], (RecordingEmitter::Sent{"", c.expected_event, "null"})) << c.id;
        } else {
            EXPECT_TRUE(emitter.sent.empty()) << c.id;
        }
        EXPECT_TRUE(host.log.empty()) << c.id;
    }
}

TEST(MenuEvent, ASendFailureIsIgnored) {
    FakeHost host;
    host.windows.insert("main");
    RecordingEmitter emitter;
    // The handler returns nothing, so the failure ends there. Unlike a failed quit request, it
    // leads to no action on the host.
    emitter.fail = true;
    on_menu_event(host, emitter, "copy");
    EXPECT_TRUE(host.log.empty());
}

TEST(TrayMenu, QuitWithMainBringsItForwardThenAsksTheFrontEnd) {
    FakeHost host;
    host.windows.insert("main");
    RecordingEmitter emitter;
    on_tray_menu_event(host, emitter, "quit");
    // The order matters to the user: a hidden or minimised window has to be visible again before
    // focus is of use and the page's question can be seen.
    EXPECT_EQ(host.log, (Strings{"show main", "restore main", "focus main"}));
    ASSERT_EQ(emitter.sent.size(), 1u);
    EXPECT_EQ(emitter.sent[0].event, "app-quit-requested");
    EXPECT_EQ(emitter.sent[0].payload, "null");
}

// The menu bar's Quit asks the page about open connections as the tray's does, instead of ending
// the program with them.
TEST(MenuEvent, QuitAsksThePageAsTheTrayDoes) {
    FakeHost host;
    host.windows.insert("main");
    RecordingEmitter emitter;
    on_menu_event(host, emitter, "quit");
    EXPECT_EQ(host.log, (Strings{"show main", "restore main", "focus main"}));
    ASSERT_EQ(emitter.sent.size(), 1u);
    EXPECT_EQ(emitter.sent[0].event, "app-quit-requested");

    // Without a main window there is no page to ask, so the program ends directly with code 0.
    FakeHost no_main;
    RecordingEmitter unused;
    on_menu_event(no_main, unused, "quit");
    EXPECT_EQ(no_main.log, (Strings{"quit 0"}));
}

TEST(TrayMenu, QuitEndsAtOnceWithoutMainOrWhenTheEventCannotBeSent) {
    FakeHost no_main;
    RecordingEmitter emitter;
    on_tray_menu_event(no_main, emitter, "quit");
    EXPECT_EQ(no_main.log, (Strings{"quit 0"}));
    EXPECT_TRUE(emitter.sent.empty());

    FakeHost host;
    host.windows.insert("main");
    RecordingEmitter failing;
    failing.fail = true;
    on_tray_menu_event(host, failing, "quit");
    // Only the last entry is compared, because the requests that bring the window forward may come
    // before it. A failed send must still end the program, or Quit would have no effect.
    EXPECT_EQ(host.log.back(), "quit 0");
}

TEST(TrayMenu, ShowBringsMainBackAndOtherIdsDoNothing) {
    FakeHost host;
    host.windows.insert("main");
    RecordingEmitter emitter;
    on_tray_menu_event(host, emitter, "show");
    // An id of the menu bar, ignored by the tray: the three log entries all come from "show", and
    // no event is sent.
    on_tray_menu_event(host, emitter, "copy");
    EXPECT_EQ(host.log, (Strings{"show main", "restore main", "focus main"}));
    EXPECT_TRUE(emitter.sent.empty());
}

TEST(ShowMainWindow, DoesNothingWithoutMain) {
    FakeHost host;
    // Another open window does not stand in for the main one.
    host.windows.insert("editor-window");
    show_main_window(host);
    EXPECT_TRUE(host.log.empty());
}

TEST(TrayIcon, OnlyALeftReleaseShowsMain) {
    using shell::ButtonState;
    using shell::MouseButton;
    // A click is a press followed by a release. Acting on the release alone brings the window
    // forward once per click, and the other buttons do nothing even on release.
    const struct {
        MouseButton button;
        ButtonState state;
        bool shows;
    } cases[] = {
        {MouseButton::Left, ButtonState::Released, true},
        {MouseButton::Left, ButtonState::Pressed, false},
        {MouseButton::Right, ButtonState::Released, false},
        {MouseButton::Middle, ButtonState::Released, false},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.windows.insert("main");
        on_tray_icon_event(host, c.button, c.state);
        EXPECT_EQ(!host.log.empty(), c.shows);
    }
}

// A true result keeps the window open. Labels that start with "editor" count as editors, so
// "editor2" and "editor" match while "edit" is too short and "Editor" differs in case. The main
// window needs its exact label, and an empty label is neither.
TEST(CloseRequest, EditorAndMainAskTheirPageOthersClose) {
    const struct {
        const char* label;
        bool kept;
        bool asked;
    } cases[] = {{"editor-window", true, true}, {"editor2", true, true},  {"editor", true, true},
                 {"edit", false, false},        {"Editor", false, false}, {"main", true, true},
                 {"Main", false, false},        {"", false, false}};
    for (const auto& c : cases) {
        FakeHost host;
        RecordingEmitter emitter;
        host.windows.insert(c.label);
        EXPECT_EQ(on_close_requested(host, emitter, c.label), c.kept) << c.label;
        // The page decides: nothing is hidden or closed before it has answered.
        EXPECT_EQ(host.log, Strings{}) << c.label;
        using Sent = RecordingEmitter::Sent;
        const std::vector<Sent> asked{{c.label, "window-close-requested", "null"}};
        EXPECT_EQ(emitter.sent, c.asked ? asked : std::vector<Sent>{}) << c.label;
    }
}

TEST(CloseRequest, WhenThePageCannotBeAskedMainClosesAndAnEditorHides) {
    FakeHost host;
    RecordingEmitter emitter;
    // With no answer to wait for, the two kinds of window part ways. Main gives false, so its
    // close goes ahead. The editor gives true and is hidden, so it stays alive out of sight. The
    // log therefore holds only the editor's hide.
    emitter.fail = true;
    host.windows.insert("main");
    host.windows.insert("editor-window");
    EXPECT_FALSE(on_close_requested(host, emitter, "main"));
    EXPECT_TRUE(on_close_requested(host, emitter, "editor-window"));
    EXPECT_EQ(host.log, Strings{"hide editor-window"});
}

TEST(Nudge, WidensByOneThenRestores) {
    FakeHost host;
    host.size = {640, 480};
    nudge_window_size(host, "editor-window");
    // The second request uses the size read at the start, so the window ends as it began: 640 to
    // 641 and back to 640, with the height untouched.
    EXPECT_EQ(host.log, (Strings{"set_size editor-window 641x480", "set_size editor-window 640x480"}));
}

TEST(Nudge, WidthSaturatesAtTheLargestValue) {
    FakeHost host;
    // Adding one to the largest 32-bit width would wrap to 0 and ask for a window without width.
    // The width stays at 4294967295 instead, so both requests are the same.
    host.size = {std::numeric_limits<std::uint32_t>::max(), 7};
    nudge_window_size(host, "w");
    EXPECT_EQ(host.log, (Strings{"set_size w 4294967295x7", "set_size w 4294967295x7"}));
}

TEST(Nudge, UnreadableSizeSendsNothingAndAFailedFirstRequestStillRestores) {
    FakeHost gone;
    // Without a size there is nothing to widen from or return to, so no request is made.
    gone.size_readable = false;
    nudge_window_size(gone, "w");
    EXPECT_TRUE(gone.log.empty());

    FakeHost host;
    host.failing_set_size_calls = 1;
    nudge_window_size(host, "w");
    // The host logs failed attempts too, so two entries mean that the restoring request followed
    // the failed one.
    EXPECT_EQ(host.log.size(), 2u);
}

}  // namespace
}  // namespace quorv::desktop
