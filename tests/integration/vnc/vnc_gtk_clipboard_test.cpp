// A VNC session writing to, and fed from, the GTK desktop clipboard: the server is one Xvnc display,
// the desktop another (GTK on it), xclip on both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/gtk_clipboard.hpp"
#include "desktop/gtk_host.hpp"
#include "peers/vnc_servers.hpp"
#include "runtime/runtime.hpp"
#include "vnc/registry.hpp"

namespace quorv::vnc {
namespace {

using namespace std::chrono_literals;
using testpeers::VncServer;

template <class F>
bool eventually(F done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// A panel that acknowledges every frame message at once and counts them.
class AckingPanel final : public frames::FrameOutlet {
  public:
    frames::FrameSend send_frame(std::vector<std::uint8_t>) override {
        frames.fetch_add(1);
        if (auto l = link.lock()) l->pacing.acknowledge();
        return frames::FrameSend::sent;
    }
    std::weak_ptr<VncSessionLink> link;
    std::atomic<int> frames{0};
};

// Owns a selection of a display with `text` (xclip in the foreground) until dropped.
testpeers::Child own_clipboard(const VncServer& display, const std::filesystem::path& file,
                               const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return testpeers::Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()},
                                   {{"DISPLAY", display.display()}});
}

std::string clipboard_of(const VncServer& display) {
    return display.run_tool({"timeout", "20", "xclip", "-o", "-selection", "clipboard"}).output;
}

TEST(VncGtkClipboard, ServerTextReachesTheDesktopAndTheDesktopsTextTheServer) {
    VncServer server(VncServer::Options{});
    ASSERT_TRUE(server.ready()) << server.log();
    VncServer desktop(VncServer::Options{});
    ASSERT_TRUE(desktop.ready()) << desktop.log();
    ::setenv("DISPLAY", desktop.display().c_str(), 1);

    std::promise<shell::WindowHost*> started;
    auto host_ready = started.get_future();
    std::unique_ptr<shell::WindowHost> host;
    std::thread loop([&] {
        if (!desktop::gtk_display_available()) {
            started.set_value(nullptr);
            return;
        }
        auto made = desktop::make_gtk_host({desktop.folder() / "data"});
        if (!made) {
            started.set_value(nullptr);
            return;
        }
        host = std::move(made).value();
        host->run([&] { started.set_value(host.get()); });
    });
    shell::WindowHost* running = host_ready.get();
    if (!running) {
        loop.join();
        FAIL() << "GTK did not start on " << desktop.display();
    }
    std::shared_ptr<platform::LocalClipboard> clipboard = desktop::make_gtk_clipboard(*running);
    {
        runtime::Runtime rt{2, 2};
        VncRegistry registry{VncSessionEnv{}};
        auto panel = std::make_shared<AckingPanel>();
        VncConnectParams p;
        p.id = "d";
        p.host = "127.0.0.1";
        p.port = server.port();
        registry.register_session(rt.executor(), panel, std::move(p), std::nullopt, clipboard);
        std::shared_ptr<VncSessionLink> link = registry.link("d");
        panel->link = link;

        // A server announces a clipboard change to the viewers it has then; a viewer that connects
        // later hears of the next change only. The first picture says the server serves this one.
        ASSERT_TRUE(eventually([&] { return panel->frames.load() > 0; })) << "no picture came";

        // The server's text (ISO 8859-1 on the wire) lands on the desktop's clipboard as UTF-8.
        std::vector<testpeers::Child> owners;
        owners.push_back(own_clipboard(server, server.folder() / "one.txt", "caf\xc3\xa9 from the server"));
        EXPECT_TRUE(eventually([&] { return clipboard_of(desktop) == "caf\xc3\xa9 from the server"; }))
            << clipboard_of(desktop);

        // Another program's text on the desktop goes to the server as the sync sends it.
        owners.push_back(own_clipboard(desktop, desktop.folder() / "two.txt", "na\xc3\xafve\r\nend"));
        std::string text;
        EXPECT_TRUE(eventually([&] {
            auto t = clipboard->read_text();
            if (t) text = *t;
            return t && *t == "na\xc3\xafve\r\nend";
        }));
        ASSERT_TRUE(registry.send("d", ClipboardInput{text}).ok());
        EXPECT_TRUE(eventually([&] { return clipboard_of(server) == "na?ve\nend"; })) << clipboard_of(server);

        registry.close_all();
        EXPECT_TRUE(eventually([&] { return link->finished.load(); }));
        owners.clear();
    }
    running->quit(0);
    loop.join();
}

}  // namespace
}  // namespace quorv::vnc
