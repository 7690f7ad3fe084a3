/*
 * Runs the bridge behind an RDP session entry and checks that a sync request reaches it, that it
 * removes its folder at the end, and that a receive root which is a link is not used. The bridge
 * works on its own, so results are polled for or ordered behind a later message, never read
 * straight after a send. It lives as long as someone holds a sender, so the test drops its copies
 * before it expects the folder to go.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "peers/process.hpp"
#include "rdp/registry.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;

// Tries up to 3000 times with 10 ms between, about 30 seconds, and once more after the last sleep.
// It stops at the first true, so done may have a side effect such as taking from a queue.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A session entry with fresh queues and signals but no session running behind it. Its clipboard
// sender is left for the test to fill in.
RdpSessionHandle handle() {
    RdpSessionHandle h;
    h.control.input = std::make_shared<InputQueue>(128);
    h.control.stop = std::make_shared<StopSignal>();
    h.control.shutdown = std::make_shared<StopSignal>();
    h.control.clipboard = std::make_shared<ClipboardQueue>();
    h.thread_finished = std::make_shared<std::atomic<bool>>(false);
    return h;
}

TEST(RdpClipboardSync, AsksTheBridgeAndNeverFailsForAnEndedOne) {
    testpeers::TempDir dir("quorv-clip-sync");
    auto clipboard = platform::make_memory_clipboard();
    ASSERT_TRUE(clipboard->write_text("local"));
    RdpRegistry registry;
    RdpSessionHandle h = handle();
    // Kept apart because the handle is moved into the registry below.
    auto queue = h.control.clipboard;
    auto bridge = start_clipboard_bridge("a/../b", clipboard, queue, {.temp_root = dir.path() / "root"});
    ASSERT_TRUE(bridge);
    const fs::path folder = bridge->folder;
    // The session's folder is private and named by a hash, not by the id.
    EXPECT_EQ(folder.parent_path(), dir.path() / "root");
    EXPECT_EQ(folder.filename().string().size(), 16U);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    h.clipboard = bridge->inbox;
    registry.sessions.emplace("a", std::move(h));

    EXPECT_EQ(request_rdp_clipboard_sync(registry, "b").message(), "no RDP session b");
    ASSERT_TRUE(request_rdp_clipboard_sync(registry, "a"));
    std::optional<ClipboardCommand> got;
    // The assignment takes the command out of the queue and keeps it in got, so the value survives
    // the polling.
    ASSERT_TRUE(eventually([&] { return (got = queue->take()).has_value(); }));
    EXPECT_EQ(std::get<clipboard::AnnounceFormats>(*got).formats.size(), 1U);

    // Once every sender is gone the worker ends and removes its folder.
    bridge.value().factory = nullptr;
    bridge.value().inbox = BridgeSender(nullptr);
    ASSERT_TRUE(disconnect_rdp_session(registry, "a"));
    EXPECT_EQ(disconnect_rdp_session(registry, "a").message(), "no RDP session a");
    EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }));

    // A session whose bridge has ended still answers the sync.
    RdpSessionHandle ended = handle();
    auto gone =
        start_clipboard_bridge("c", clipboard, ended.control.clipboard, {.temp_root = dir.path() / "root"});
    ASSERT_TRUE(gone);
    ended.clipboard = gone->inbox;
    const fs::path gone_folder = gone->folder;
    gone.value().factory = nullptr;
    gone.value().inbox = BridgeSender(nullptr);
    registry.sessions.emplace("c", std::move(ended));
    EXPECT_TRUE(request_rdp_clipboard_sync(registry, "c"));
}

TEST(RdpClipboardSync, AFolderOfSomeoneElseIsNotUsed) {
    testpeers::TempDir dir("quorv-clip-sync");
    // A root that is a link to elsewhere is refused: nothing will be received.
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "root");
    auto queue = std::make_shared<ClipboardQueue>();
    auto bridge = start_clipboard_bridge("s", platform::make_memory_clipboard(), queue,
                                         {.temp_root = dir.path() / "root"});
    ASSERT_TRUE(bridge);
    // A file of size 0 needs no data from the server, so in an accepted folder it would be created
    // at once, before the marker below is answered.
    bridge->inbox.send(bridge::RemoteFiles{std::nullopt, {{"f", std::nullopt, {}, {}, 0}}});
    bridge->inbox.send(bridge::AnnounceLocal{true});  // a marker: answered after the files were handled
    ASSERT_TRUE(eventually([&] { return queue->take().has_value(); }));
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace quorv::rdp
