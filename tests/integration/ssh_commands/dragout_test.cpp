// dragout_start and drag_preview_icon through the real dispatcher against real sshd: the files are
// fetched into the page's layout in the private staging folder before the window's drag starts,
// and a host that cannot drag says so.
#include <boost/json/parse.hpp>

#include <sys/stat.h>
#include <fstream>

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

TEST_F(DragoutCommands, ThePreviewIconIsKeptInTheCacheFolder) {
    auto path = ok("drag_preview_icon");
    ASSERT_TRUE(path.is_string());
    const fs::path expected = fs::path(std::getenv("XDG_CACHE_HOME")) / "com.quorv.app" / "drag-preview.png";
    EXPECT_EQ(fs::path(std::string(path.as_string())), expected);
    EXPECT_EQ(quorv::test::read_file(expected).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quorv::ipc::testing
