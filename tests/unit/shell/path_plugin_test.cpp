// The temporary and download folder look-ups, path joining and the copies of files a page hands
// over for upload, as the channel routes them, on any host, and the drag that a host without
// windows refuses with its sentence.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>

#include <boost/json/parse.hpp>
#include <boost/json/value_to.hpp>

#include "plugin_call.hpp"
#include "shell/plugin_router.hpp"
#include "shell/shell_plugins.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::shell {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so router and shell are never shared between
// tests. Environment variables belong to the whole process, and the tests therefore change them
// through ScopedEnv, which puts them back.
class PathPlugin : public ::testing::Test {
  protected:
    void SetUp() override { install_standard_plugins(router_, {}); }

    // Returns whether the call was resolved, and its answer as JSON text; a plain string or a
    // refusal sentence therefore comes back with quotation marks around it.
    std::pair<bool, std::string> route(const std::string& key, boost::json::object args = {}) {
        return route_plugin_call(router_, *shell_, key, std::move(args));
    }

    // Sets (or, with none, removes) one environment variable for one test.
    struct ScopedEnv {
        ScopedEnv(const char* name, const std::optional<fs::path>& value) : name(name) {
            // The old value is copied before the variable changes, because setenv and unsetenv may
            // invalidate the pointer getenv returned.
            if (const char* v = std::getenv(name)) saved = v;
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        // An empty optional means the variable did not exist, so it is removed again; one that was
        // set to an empty text gets that empty text back.
        ~ScopedEnv() {
            if (saved) {
                ::setenv(name, saved->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        // Just the pointer is kept and the destructor uses it again, so the name must outlive this
        // object; the tests pass string literals.
        const char* name;
        std::optional<std::string> saved;
    };
    struct RuntimeDir : ScopedEnv {
        explicit RuntimeDir(const fs::path& dir) : ScopedEnv("XDG_RUNTIME_DIR", dir) {}
    };

    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create();
    PluginRouter router_{true};
};

TEST_F(PathPlugin, TheTemporaryFolderIsTheUsersOwnWithAPrivateStagingFolder) {
    test::TempHome home;
    const auto run = home.root() / "run";
    fs::create_directories(run);
    // Declared after home, so it is destroyed first and the variable is restored before the
    // temporary home goes away.
    RuntimeDir scoped(run);
    auto [resolved, json] = route("plugin:path|resolve_directory", {{"directory", 12}});
    ASSERT_TRUE(resolved) << json;
    EXPECT_EQ(json, "\"" + run.string() + "\"");
    // lstat does not follow links, so S_ISDIR proves a real folder rather than a link to one. The
    // test made just "run"; the staging folder inside it comes from the look-up.
    struct stat st {};
    ASSERT_EQ(::lstat((run / "quorv-drag").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask also keeps the setuid, setgid and sticky bits, so the mode must be exactly 0700,
    // with nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PathPlugin, AStagingFolderThatIsALinkRefusesTheLookUp) {
    test::TempHome home;
    const auto run = home.root() / "run";
    fs::create_directories(run);
    fs::create_directories(home.root() / "elsewhere");
    // The link leads to an existing folder, so a check that followed links would find nothing
    // unusual.
    fs::create_directory_symlink(home.root() / "elsewhere", run / "quorv-drag");
    RuntimeDir scoped(run);
    auto [resolved, json] = route("plugin:path|resolve_directory", {{"directory", 12}});
    EXPECT_FALSE(resolved);
    EXPECT_EQ(json, "\"The drag staging folder " + (run / "quorv-drag").string() +
                        " is a symbolic link; it is not used.\"");
}

TEST_F(PathPlugin, TheDownloadFolderIsTheOneOfTheUserDirsElseDownloadsElseHome) {
    test::TempHome home;
    const auto user = home.root() / "user";
    const auto config = home.root() / "config";
    fs::create_directories(user);
    fs::create_directories(config);
    ScopedEnv scoped_home("HOME", user);
    ScopedEnv scoped_config("XDG_CONFIG_HOME", config);
    // Removed so that a value in the environment of whoever runs the tests cannot decide the
    // result.
    ScopedEnv scoped_download("XDG_DOWNLOAD_DIR", std::nullopt);
    // Asked three times while the folders change, so an answer may not be remembered from one call
    // to the next. It goes from the home folder to Downloads once that exists, then to the
    // user-dirs entry, which wins although Downloads is still there. "Fetched" is never created,
    // so the entry counts without its folder.
    auto folder = [this] { return route("plugin:path|resolve_directory", {{"directory", 7}}); };
    EXPECT_EQ(folder().second, "\"" + user.string() + "\"");
    fs::create_directories(user / "Downloads");
    EXPECT_EQ(folder().second, "\"" + (user / "Downloads").string() + "\"");
    {
        // The inner block closes the stream, so the text is on disk before the next look-up reads
        // it.
        std::ofstream dirs(config / "user-dirs.dirs");
        dirs << "# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    }
    auto [resolved, json] = folder();
    ASSERT_TRUE(resolved) << json;
    EXPECT_EQ(json, "\"" + (user / "Fetched").string() + "\"");
}

TEST_F(PathPlugin, AnUploadCopyIsWrittenInPiecesInsideTheStagingFolderAndDiscarded) {
    test::TempHome home;
    const auto run = home.root() / "run";
    fs::create_directories(run);
    RuntimeDir scoped(run);
    const boost::json::object file{{"id", "0f6e-42"}, {"name", "a b.bin"}};
    // Each piece repeats the same id and name, which tie it to its copy; the data is Base64, and
    // first tells a new copy from a continuation.
    auto piece = [&](std::string_view data, bool first) {
        boost::json::object args = file;
        args["data"] = data;
        args["first"] = first;
        return route("plugin:upload|append", args);
    };
    auto [resolved, json] = piece("AAEC", true);  // 00 01 02
    ASSERT_TRUE(resolved) << json;
    const fs::path copy = boost::json::value_to<std::string>(boost::json::parse(json));
    // Going up twice reaches the staging folder, so each copy sits in a subfolder of its own. The
    // space in the name has become an underscore.
    EXPECT_EQ(copy.parent_path().parent_path(), run / "quorv-drag");
    EXPECT_EQ(copy.filename(), "a_b.bin");
    ASSERT_TRUE(piece("/w==", false).first);  // ff
    std::ifstream in(copy, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(piece("AAEC", true).second, json);  // a first piece starts the copy again
    // Three bytes and not 4 + 3 = 7: the four bytes written earlier are gone.
    EXPECT_EQ(fs::file_size(copy), 3u);

    EXPECT_EQ(piece("not base64!", false).second, R"("The upload piece is not Base64 text.")");
    boost::json::object outside = file;
    // Used as a folder name, this id would lead out of the staging folder, so it is refused
    // although the data is valid.
    outside["id"] = "../x";
    outside["data"] = "AAEC";
    EXPECT_EQ(route("plugin:upload|append", outside).second, R"("The upload has no valid id.")");

    ASSERT_TRUE(route("plugin:upload|discard", file).first);
    // Discarding removes the copy together with its own subfolder but leaves the staging folder,
    // which other copies share.
    EXPECT_FALSE(fs::exists(copy.parent_path()));
    EXPECT_TRUE(fs::exists(run / "quorv-drag"));
}

TEST_F(PathPlugin, OnlyTheTemporaryAndDownloadFoldersAreKnown) {
    // Another number, a text instead of a number, and no value at all are refused with the same
    // sentence.
    for (const auto& args : {boost::json::object{{"directory", 3}},
                             boost::json::object{{"directory", "temp"}}, boost::json::object{}}) {
        auto [resolved, json] = route("plugin:path|resolve_directory", args);
        EXPECT_FALSE(resolved);
        EXPECT_EQ(json, R"("The shell knows no such folder.")");
    }
}

TEST_F(PathPlugin, JoinPushesEachPart) {
    // An absolute part replaces all that came before it, so "/tmp", "/etc", "x" gives "/etc/x". An
    // empty part adds nothing, and a slash already at the end is not doubled.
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
    // One part that is not text refuses the whole call. A missing list is refused too, whereas the
    // empty list above resolves to an empty text.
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
