// The desktop clipboard service on GTK against other X clients (xclip) on a display of the test's
// own: text and file lists both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/gtk_clipboard.hpp"
#include "desktop/gtk_host.hpp"
#include "peers/vnc_servers.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tries up to 300 times with 100 ms between tries, about 30 seconds plus the time `done` itself
// takes, then checks one last time after the final sleep.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

TEST(GtkClipboard, TextAndFilesBothWaysWithOtherXClients) {
    if (testpeers::run({"sh", "-c", "command -v xclip && command -v Xvnc"}).status != 0)
        QUORV_SKIP_UNLESS_CI("xclip or Xvnc is not installed");
    testpeers::VncServer x({});
    ASSERT_TRUE(x.ready()) << x.log();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    testpeers::TempDir dir("quorv-gtk-clip");

    // Carries the running host from the GTK thread to the test, or null when GTK cannot start.
    // Exactly one of the three `set_value` calls may run, since a second would throw.
    std::promise<shell::WindowHost*> started;
    auto host_ready = started.get_future();
    // Declared outside the lambda so that the host outlives the thread function, and before the
    // clipboard so that the clipboard is destroyed first.
    std::unique_ptr<shell::WindowHost> host;
    std::thread loop([&] {
        if (!gtk_display_available()) {
            started.set_value(nullptr);
            return;
        }
        auto made = make_gtk_host({dir.path() / "data"});
        if (!made) {
            started.set_value(nullptr);
            return;
        }
        host = std::move(made).value();
        host->run([&] { started.set_value(host.get()); });
    });
    shell::WindowHost* running = host_ready.get();
    if (!running) {
        // The thread must be joined before `FAIL` returns from the test, because destroying it
        // while joinable would terminate the process.
        loop.join();
        FAIL() << "GTK did not start on " << x.display();
    }
    auto clipboard = make_gtk_clipboard(*running);
    // The time limit ends an xclip that waits for a selection owner that never answers.
    auto xclip_out = [&](const std::string& target) {
        return x.run_tool({"timeout", "20", "xclip", "-selection", "clipboard", "-t", target, "-o"});
    };
    std::vector<testpeers::Child> owners;
    // An X selection is served by its owner on request, so xclip has to stay alive while others
    // read it. `-quiet` keeps it in the foreground, and `owners` holds the process and also
    // numbers the input files.
    auto xclip_in = [&](const std::string& content, const std::string& target) {
        const fs::path file = dir.path() / ("in" + std::to_string(owners.size()));
        std::ofstream(file, std::ios::binary) << content;
        owners.push_back(testpeers::Child::start(
            {"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
            {{"DISPLAY", x.display()}}));
    };

    ASSERT_TRUE(clipboard->write_text("über ✓"));
    EXPECT_EQ(xclip_out("UTF8_STRING").output, "über ✓");

    xclip_in("from another client", "UTF8_STRING");
    // xclip takes the selection in its own time after starting, so the first reads may still see
    // the old text.
    EXPECT_TRUE(eventually([&] {
        auto t = clipboard->read_text();
        return t && *t == "from another client";
    }));
    // Plain text on the clipboard must not be taken for a file list.
    EXPECT_FALSE(clipboard->read_files());

    ASSERT_TRUE(clipboard->write_files({"/tmp/a b/ü.txt", "/srv/x"}));
    // The space becomes `%20` and `ü`, two bytes in UTF-8, becomes `%C3%BC`, while slashes stay.
    // Every line here ends in CRLF; the GNOME form below starts with `copy`, separates with a bare
    // newline and has none at the end.
    EXPECT_EQ(xclip_out("text/uri-list").output, "file:///tmp/a%20b/%C3%BC.txt\r\nfile:///srv/x\r\n");
    EXPECT_EQ(xclip_out("x-special/gnome-copied-files").output,
              "copy\nfile:///tmp/a%20b/%C3%BC.txt\nfile:///srv/x");

    // Of the four lines only the two `file:` entries count: the comment and the web address are
    // skipped, and `%20` is decoded to a space.
    xclip_in("file:///data/one%20two\r\n# a comment\r\nhttps://example.invalid/x\r\nfile:///data/three\r\n",
             "text/uri-list");
    const std::vector<fs::path> expected = {"/data/one two", "/data/three"};
    std::vector<fs::path> files;
    EXPECT_TRUE(eventually([&] {
        auto f = clipboard->read_files();
        // Keeps the last list seen, so that the comparison after the wait can print it if the
        // expected one never came.
        if (f) files = *f;
        return f && *f == expected;
    }));
    EXPECT_EQ(files, expected);

    owners.clear();
    // The thread sits in `run`, so the loop has to be told to quit before the join.
    running->quit(0);
    loop.join();
}

}  // namespace
}  // namespace quorv::desktop
