// The toolchain's own PATH: folders added in front only when they exist and are not entries yet
// (compared whole), each once, and never an empty entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/process.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;

TEST(ToolEnvironment, PrependsExistingFoldersThatAreNotEntries) {
    testpeers::TempDir dir("quorvenv");
    const fs::path bin = dir.path() / "bin";
    const fs::path bin2 = dir.path() / "bin2";
    const fs::path other = dir.path() / "other";
    fs::create_directories(bin);
    fs::create_directories(bin2);
    fs::create_directories(other);

    struct Case {
        std::string path;
        std::vector<fs::path> folders;
        std::string after;
        bool changed;
    };
    const Case cases[] = {
        // A longer entry that begins with the folder's text is another folder.
        {bin2.string() + ":/usr/bin", {bin}, bin.string() + ":" + bin2.string() + ":/usr/bin", true},
        {"/usr/bin:" + bin.string(), {bin}, "/usr/bin:" + bin.string(), false},
        {"/usr/bin",
         {dir.path() / "missing", bin, bin, other},
         bin.string() + ":" + other.string() + ":/usr/bin",
         true},
        // An empty PATH gets no empty entry (which would be the current folder).
        {"", {bin}, bin.string(), true},
    };
    for (const Case& c : cases) {
        ToolEnvironment env({"PATH=" + c.path, "HOME=/h"});
        EXPECT_EQ(env.prepend_to_path(c.folders), c.changed) << c.path;
        EXPECT_EQ(env.path(), c.after) << c.path;
        EXPECT_EQ(process::environment_value(env.snapshot(), "HOME"), "/h");
    }
}

TEST(ToolEnvironment, ChildrenAndLookupsSeeTheChangedPath) {
    testpeers::TempDir dir("quorvenv");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    ToolEnvironment env({"PATH=/nonexistent"});
    EXPECT_FALSE(env.find("sh"));
    ASSERT_TRUE(env.prepend_to_path({"/bin"}));
    EXPECT_EQ(env.find("sh"), fs::path("/bin/sh"));
    const process::ChildSpec spec = env.child("sh", {"-c", "true"});
    EXPECT_EQ(process::environment_value(spec.env, "PATH"), "/bin:/nonexistent");
    EXPECT_EQ(env.home(), std::nullopt);
}

}  // namespace
}  // namespace quorv::toolchain
