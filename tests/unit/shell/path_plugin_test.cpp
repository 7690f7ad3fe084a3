// The temporary-folder look-up and path joining as the channel routes them, on any host, and the
// drag that a host without windows refuses with its sentence.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <future>

#include "plugin_call.hpp"
#include "shell/plugin_router.hpp"
#include "shell/shell_plugins.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::shell {
namespace {

namespace fs = std::filesystem;

class PathPlugin : public ::testing::Test {
  protected:
    void SetUp() override { install_standard_plugins(router_, {}); }

    std::pair<bool, std::string> route(const std::string& key, boost::json::object args = {}) {
        return route_plugin_call(router_, *shell_, key, std::move(args));
    }

    // Points $XDG_RUNTIME_DIR at `dir` for one test.
    struct RuntimeDir {
        explicit RuntimeDir(const fs::path& dir) {
            if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved = v;
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        ~RuntimeDir() {
            if (saved) {
                ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
            } else {
                ::unsetenv("XDG_RUNTIME_DIR");
            }
        }
        std::optional<std::string> saved;
    };

    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create();
    PluginRouter router_{true};
};

TEST_F(PathPlugin, TheTemporaryFolderIsTheUsersOwnWithAPrivateStagingFolder) {
    test::TempHome home;
    const auto run = home.root() / "run";
    fs::create_directories(run);
    RuntimeDir scoped(run);
    auto [resolved, json] = route("plugin:path|resolve_directory", {{"directory", 12}});
    ASSERT_TRUE(resolved) << json;
    EXPECT_EQ(json, "\"" + run.string() + "\"");
    struct stat st {};
    ASSERT_EQ(::lstat((run / "quorv-drag").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PathPlugin, AStagingFolderThatIsALinkRefusesTheLookUp) {
    test::TempHome home;
    const auto run = home.root() / "run";
    fs::create_directories(run);
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root() / "elsewhere", run / "quorv-drag");
    RuntimeDir scoped(run);
    auto [resolved, json] = route("plugin:path|resolve_directory", {{"directory", 12}});
    EXPECT_FALSE(resolved);
    EXPECT_EQ(json, "\"The drag staging folder " + (run / "quorv-drag").string() +
                        " is a symbolic link; it is not used.\"");
}

TEST_F(PathPlugin, OnlyTheTemporaryFolderIsKnown) {
    for (const auto& args : {boost::json::object{{"directory", 3}},
                             boost::json::object{{"directory", "temp"}}, boost::json::object{}}) {
        auto [resolved, json] = route("plugin:path|resolve_directory", args);
        EXPECT_FALSE(resolved);
        EXPECT_EQ(json, R"("The shell knows no such folder.")");
    }
}

TEST_F(PathPlugin, JoinPushesEachPart) {
    const std::pair<boost::json::array, std::string_view> cases[] = {
        {{"/tmp", "quorv-drag", "0a1b2c3d", "file.txt"}, "/tmp/quorv-drag/0a1b2c3d/file.txt"},
        {{"/tmp/", "a"}, "/tmp/a"},
        {{"/tmp", "/etc", "x"}, "/etc/x"},
        {{"/tmp", "", "a b"}, "/tmp/a b"},
        {{}, ""},
    };
    for (const auto& [parts, expected] : cases) {
        auto [resolved, json] = route("plugin:path|join", {{"paths", parts}});
        ASSERT_TRUE(resolved) << json;
        EXPECT_EQ(json, "\"" + std::string(expected) + "\"");
    }
    EXPECT_FALSE(route("plugin:path|join", {{"paths", boost::json::array{"/a", 1}}}).first);
    EXPECT_FALSE(route("plugin:path|join", {}).first);
}

TEST_F(PathPlugin, AHostWithoutWindowsCannotDragFilesOut) {
    auto [resolved, json] =
        route("plugin:drag|start_drag", {{"item", boost::json::array{"/etc/hosts"}}, {"image", ""}});
    EXPECT_FALSE(resolved);
    EXPECT_EQ(json, R"("Dragging files out of the window is not available in headless mode.")");
}

}  // namespace
}  // namespace quorv::shell
