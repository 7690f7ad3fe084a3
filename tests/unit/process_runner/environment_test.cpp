// PATH entries compared whole, the program lookup over a PATH value, and the process's environment
// as children get it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "peers/process.hpp"
#include "process/environment.hpp"
#include "support/temp_home.hpp"
#include "support/web_process_settings.hpp"

namespace quorv::process {
namespace {

namespace fs = std::filesystem;

TEST(PathEntries, ComparedWholeNeverAsSubstrings) {
    struct Case {
        const char* path;
        const char* folder;
        bool has;
    };
    // A substring search would wrongly find "/a/bin" in the first two rows, where it is the start
    // of "/a/bin2" and the end of "/x/a/bin". In the last row a trailing slash makes a different
    // entry, as paths are not normalised.
    const Case cases[] = {
        {"/a/bin2:/usr/bin", "/a/bin", false},
        {"/x/a/bin:/usr/bin", "/a/bin", false},
        {"/usr/bin:/a/bin", "/a/bin", true},
        {"/a/bin", "/a/bin", true},
        {"", "/a/bin", false},
        {"/a/bin/:/usr/bin", "/a/bin", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_has_entry(c.path, c.folder), c.has) << c.path << " " << c.folder;
    // Nothing between two colons still counts as an entry, so "/a::/b" gives three.
    EXPECT_EQ(path_entries("/a::/b"), (std::vector<std::string>{"/a", "", "/b"}));
    EXPECT_TRUE(path_entries("").empty());
}

TEST(CurrentEnvironment, LeavesOutTheWebProcessesSettingsButNotAUsersOwnValues) {
    // Each variable is set in the test process itself, where current_environment looks, and unset
    // again so that it does not reach the next case. Whether it is handed on can depend on its
    // value as well as its name.
    for (const auto& c : testsupport::kWebProcessSettingCases) {
        const std::string name(c.name);
        const std::string value(c.value);
        ::setenv(name.c_str(), value.c_str(), 1);
        const auto seen = environment_value(current_environment(), name);
        if (c.handed_on)
            EXPECT_EQ(seen, value) << name;
        else
            EXPECT_FALSE(seen) << name << "=" << *seen;
        ::unsetenv(name.c_str());
    }
}

TEST(EnvironmentValues, SetReplacesTheEntryOfThatNameOnly) {
    Environment env{"PATHX=1", "PATH=/bin", "HOME=/h"};
    set_environment_value(env, "PATH", "/usr/bin");
    set_environment_value(env, "NEW", "v");
    // The replaced entry keeps its place and the new one goes to the end. "PATHX=1" stays, as
    // names are compared up to the equals sign.
    EXPECT_EQ(env, (Environment{"PATHX=1", "PATH=/usr/bin", "HOME=/h", "NEW=v"}));
    EXPECT_EQ(environment_value(env, "PATH"), "/usr/bin");
    EXPECT_EQ(environment_value(env, "PATHX"), "1");
    // The start of a name is not a match.
    EXPECT_EQ(environment_value(env, "PAT"), std::nullopt);
}

TEST(FindProgram, FirstExecutableFileInPathOrder) {
    testpeers::TempDir dir("quorvfind");
    const fs::path a = dir.path() / "a";
    const fs::path b = dir.path() / "b";
    test::write_file(a / "tool", "#!/bin/sh\n");  // not executable: passed over
    test::write_file(b / "tool", "#!/bin/sh\n");
    ::chmod((b / "tool").c_str(), 0755);
    fs::create_directories(a / "folder");  // an executable folder is no program
    ::chmod((a / "folder").c_str(), 0755);
    const std::string path = a.string() + ":" + b.string();
    // Folder a comes first, but its "tool" cannot be executed, so the search goes on to b.
    EXPECT_EQ(find_program("tool", path), b / "tool");
    EXPECT_EQ(find_program("folder", path), std::nullopt);
    EXPECT_EQ(find_program("missing", path), std::nullopt);
    // A program given by its full path is found without its folder being on the PATH value.
    EXPECT_EQ(find_program((b / "tool").string(), ""), b / "tool");
}

}  // namespace
}  // namespace quorv::process
