// The start-up task: the shell's folder first, the plug-in loading step only after it.
#include "app/startup_task.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace quorv::app {
namespace {

// Keeps log lines in memory so that a test can read them back. The lock is needed because lines
// may be written on a runtime thread while the test thread takes them.
class Lines final : public logging::LineSink {
  public:
    void write_line(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // Hands over the collected lines and leaves an empty list behind in one step under the
        // lock, so no line is lost or returned twice.
        return std::exchange(lines_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The lines logged by the process since the last take().
Lines& logged() {
    // Built once, on the first call, because the subscriber is installed for the whole process.
    // The subscriber owns the sink after the move, so the raw pointer taken before it is the way
    // back to the sink.
    static Lines* lines = [] {
        auto owned = std::make_unique<Lines>();
        Lines* raw = owned.get();
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("debug"), false, std::move(owned));
        (void)logging::try_install_global(subscriber);
        return raw;
    }();
    return *lines;
}

class StartupTaskTest : public ::testing::Test {
  protected:
    // Installs the subscriber before the first test logs anything and throws away lines left by an
    // earlier test.
    void SetUp() override { (void)logged().take(); }
    // Runs the task; returns the lines it logged and whether the plug-in step ran.
    std::pair<std::vector<std::string>, bool> run(std::function<Result<std::filesystem::path>()> dir) {
        // The plug-in step only sets this flag. It can be captured by reference because block_on
        // returns after the task has ended.
        bool plugins_loaded = false;
        StartupTask task{std::move(dir), [&plugins_loaded]() -> boost::asio::awaitable<void> {
                             plugins_loaded = true;
                             co_return;
                         }};
        runtime_.block_on(run_startup_task(std::move(task)));
        // Taken after the task has finished, so its lines are complete.
        return {logged().take(), plugins_loaded};
    }
    static bool holds(const std::vector<std::string>& lines, std::string_view text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    test::TempHome home_;
    runtime::Runtime runtime_{1, 1};
};

TEST_F(StartupTaskTest, CreatesTheShellFolderThenLoadsPlugins) {
    const auto dir = shell_data_dir_beside(home_.data_dir());
    ASSERT_FALSE(std::filesystem::exists(dir));
    // The first round creates the folder and the second finds it there. Both must log exactly one
    // line, and both must go on to the plug-ins.
    for (int round = 0; round < 2; ++round) {  // an existing folder is ready too
        auto [lines, plugins_loaded] = run([&] { return Result<std::filesystem::path>(dir); });
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        ASSERT_EQ(lines.size(), 1u) << round;
        EXPECT_NE(lines[0].find("App data directory ready: " + dir.string()), std::string::npos) << lines[0];
        EXPECT_TRUE(plugins_loaded);
    }
}

// Covers the two ways the folder can fail: no path can be worked out at all, or the path is known
// but cannot be created.
TEST_F(StartupTaskTest, AFolderFailureEndsTheTaskBeforePlugins) {
    auto [no_dir_lines, loaded_without_dir] =
        run([] { return Result<std::filesystem::path>(make_error("no home")); });
    EXPECT_TRUE(holds(no_dir_lines, "Failed to get app data dir: no home"));
    EXPECT_FALSE(loaded_without_dir);

    // A regular file stands where the parent folder would have to be, so creating `a-file/shell`
    // fails whatever rights the user running the test has.
    test::write_file(home_.root() / "a-file", "x");
    auto [lines, loaded] =
        run([&] { return Result<std::filesystem::path>(home_.root() / "a-file" / "shell"); });
    EXPECT_TRUE(holds(lines, "Failed to create app data dir: "));
    EXPECT_FALSE(holds(lines, "App data directory ready"));
    EXPECT_FALSE(loaded);
}

// Only the last part of the path is replaced; the parent folder stays the same, and neither path
// has to exist.
TEST(ShellDataDir, SitsBesideTheDataDirectory) {
    EXPECT_EQ(shell_data_dir_beside("/home/u/.local/share/com.quorv.app"),
              std::filesystem::path("/home/u/.local/share/com.quorv.desktop"));
}

}  // namespace
}  // namespace quorv::app
