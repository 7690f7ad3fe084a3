// dragout_start and drag_preview_icon through the real dispatcher against real sshd: the files are
// fetched into the page's layout in the private staging folder before the window's drag starts,
// and a host that cannot drag says so.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "dragout/staging.hpp"
#include "fixture.hpp"
#include "peers/process.hpp"
#include "shell/app_handle.hpp"
#include "unit/desktop/fake_host.hpp"
#include "update/update_check.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// An application whose window host is `host` (a headless one, or a host with windows that is not
// the GTK one and so cannot start a desktop drag either).
class HostApp final : public shell::AppHandle {
  public:
    explicit HostApp(std::unique_ptr<shell::WindowHost> host) : host_(std::move(host)) {}
    shell::WindowHost& windows() override { return *host_; }
    void quit(int) override {}
    std::string page_url(std::string_view path_and_query) const override {
        return "http://127.0.0.1:1" + std::string(path_and_query);
    }
    update::UpdateCheckOptions update_check_options() const override { return {}; }

  private:
    std::unique_ptr<shell::WindowHost> host_;
};

class DragoutCommands : public PasswordTerminal {
  protected:
    void SetUp() override {
        PasswordTerminal::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        remote = std::make_unique<testpeers::TempDir>("quorv-dragout-remote");
        ASSERT_EQ(::chmod(remote->path().c_str(), 0755), 0);
    }
    std::unique_ptr<testpeers::TempDir> remote;
};

TEST_F(DragoutCommands, AnUnknownConnectionIsNamed) {
    shell->set_app_handle(std::make_shared<HostApp>(shell::make_headless_host()));
    EXPECT_EQ(rejected("dragout_start", {{"connectionId", "nope"}, {"files", json::array{}}}),
              "Connection not found: nope");
}

TEST_F(DragoutCommands, AHeadlessHostRefusesWithItsSentence) {
    shell->set_app_handle(std::make_shared<HostApp>(shell::make_headless_host()));
    EXPECT_EQ(rejected("dragout_start", {{"connectionId", "t"}, {"files", json::array{}}}),
              "Dragging files out of the window is not available in headless mode.");
}

TEST_F(DragoutCommands, FilesAreFetchedIntoThePagesLayoutBeforeTheDrag) {
    shell->set_app_handle(std::make_shared<HostApp>(std::make_unique<desktop::test::FakeHost>()));
    const auto file = remote->path() / "it's a-file.txt";
    std::ofstream(file) << "remote bytes\n";
    ::chmod(file.c_str(), 0644);
    json::array files{json::object{{"name", "it's a-file.txt"}, {"path", file.string()}, {"size", 13}}};
    // The fake host has windows but is not the desktop's: the drag itself cannot start.
    EXPECT_EQ(rejected("dragout_start", {{"connectionId", "t"}, {"files", files}}),
              "Dragging files out of the window is not available in headless mode.");
    const fs::path staged = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "quorv-drag" /
                            dragout::drag_folder_name("t", file.string()) / "it's_a_file.txt";
    EXPECT_EQ(quorv::test::read_file(staged), "remote bytes\n");

    // A file that cannot be fetched stops the drag before it starts.
    json::array missing{
        json::object{{"name", "gone"}, {"path", (remote->path() / "gone").string()}, {"size", 1}}};
    const auto why = rejected("dragout_start", {{"connectionId", "t"}, {"files", missing}});
    EXPECT_EQ(why.rfind("Cannot fetch gone to drag it: IO error: ", 0), 0u) << why;
}

// Disconnecting ends a drag's fetch: the host's reader has sent a part of a file that goes on
// (a pipe the test holds open) when the connection is disconnected; by the disconnect's answer the
// fetch has ended and left no temporary file in the staging folder, and the drag ends with a
// sentence.
TEST_F(DragoutCommands, DisconnectingEndsTheFetchOfADrag) {
    shell->set_app_handle(std::make_shared<HostApp>(std::make_unique<desktop::test::FakeHost>()));
    const auto fifo = remote->path() / "endless";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0644), 0);
    // Read and written at once (a pipe opened both ways never waits for its other end): the host's
    // reader finds a MiB, then nothing more until the test closes it.
    const int feed = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const std::string block(64 * 1024, 'x');
        std::size_t sent = 0;
        while (!stop && sent < 1024 * 1024) {
            const ssize_t n = ::write(feed, block.data(), block.size());
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const fs::path folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "quorv-drag" /
                            dragout::drag_folder_name("t", fifo.string());
    json::array files{json::object{{"name", "endless"}, {"path", fifo.string()}, {"size", 1}}};
    auto drag = shell->invoke("dragout_start",
                              json::serialize(json::object{{"connectionId", "t"}, {"files", files}}));
    ASSERT_TRUE(drag.found);
    // The fetch has written part of the file to its temporary file.
    const auto fetched = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            std::error_code size_ec;
            if (e.path().filename().string().find(".part-") != std::string::npos &&
                e.file_size(size_ec) >= 64 * 1024 && !size_ec)
                return true;
        }
        return false;
    };
    for (int i = 0; i < 3000 && !fetched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool started = fetched();
    const auto left = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        return names;
    };
    ok("ssh_disconnect", {{"connectionId", "t"}});
    // The fetch has ended by the answer (the drag's own answer follows it).
    const std::vector<std::string> at_answer = left();
    // The pipe goes only now: a fetch left running would see its end.
    stop = true;
    feeder.join();
    ::close(feed);
    ASSERT_TRUE(started) << "the fetch did not start";
    EXPECT_EQ(at_answer, std::vector<std::string>{})
        << "the drag's fetch had not ended when the disconnect answered";
    ASSERT_EQ(drag.answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto answer = drag.answer.get();
    EXPECT_FALSE(answer.resolved) << answer.json;
    EXPECT_EQ(
        json::parse(answer.json),
        json::value("Cannot fetch endless to drag it: the connection was closed while it was being fetched; "
                    "nothing was kept and the drag was not started."));
    EXPECT_EQ(left(), std::vector<std::string>{}) << "the fetch left a file in the staging folder";
}

TEST_F(DragoutCommands, ThePreviewIconIsKeptInTheCacheFolder) {
    auto path = ok("drag_preview_icon");
    ASSERT_TRUE(path.is_string());
    const fs::path expected = fs::path(std::getenv("XDG_CACHE_HOME")) / "com.quorv.app" / "drag-preview.png";
    EXPECT_EQ(fs::path(std::string(path.as_string())), expected);
    EXPECT_EQ(quorv::test::read_file(expected).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quorv::ipc::testing
