// Tool detection with fake programs on a test PATH, and with the real ansible-core and
// /usr/bin/python3.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/skip_unless_ci.hpp"
#include "toolchain/detect.hpp"
#include "toolchain/tofu_binary.hpp"
#include "toolchain_fixture.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;
using testing::ToolFolder;

// gtest builds a new object for each test, so the folders, the PATH and the runtime start fresh
// every time. Within one test, env is shared by all checks, and a PATH change made by one check is
// seen by the next.
class DetectTest : public ::testing::Test {
  protected:
    ToolInstallStatus check(const std::string& name) {
        return rt.block_on(check_tool(name, env, folder.data()));
    }
    ToolFolder folder;
    // Built from folder, so it has to stay declared after it: members are initialised in
    // declaration order.
    ToolEnvironment env{folder.environment()};
    runtime::Runtime rt{2, 2};
};

std::optional<std::string> none() {
    return std::nullopt;
}

TEST_F(DetectTest, AnyOtherProgramByItsVersionOutput) {
    struct Case {
        const char* name;
        const char* body;  // empty: no such program
        ToolInstallStatus status;
    };
    const auto path = [this](const char* name) { return (folder.bin() / name).string(); };
    // What the rows pin down: errtool prints nothing on standard output, so its error output is
    // used, trimmed from " v9 " to "v9". blankfirst yields no version at all, neither v1 nor v2. A
    // program that exits with 1 still counts as installed, but its "1.0" is dropped and a warning
    // takes its place.
    const Case cases[] = {
        {"mytool",
         "echo 'mytool 1.2.3'; echo second",
         {true, "mytool 1.2.3", path("mytool"), none(), false, false}},
        {"errtool", "echo ' v9 ' >&2", {true, "v9", path("errtool"), none(), false, false}},
        // Standard output counts when it holds anything; its first line is empty here.
        {"blankfirst",
         "printf '\\nv1\\n'; echo v2 >&2",
         {true, none(), path("blankfirst"), none(), false, false}},
        {"failing",
         "echo 1.0; exit 1",
         {true, none(), path("failing"), "failing --version failed (exit 1)", false, false}},
        {"Ansible",
         "echo 'ansible by another name'",
         {true, "ansible by another name", path("Ansible"), none(), false, false}},
        {"TOFU", "", {}},
        {"missing", "", {}},
    };
    for (const Case& c : cases) {
        // An empty body writes no program, and the default status is expected. The guard line
        // makes each fake exit with 9 unless it gets exactly one argument, --version, so a
        // different call shows up as a wrong status.
        if (*c.body)
            folder.fake(c.name, std::string("[ \"$1\" = --version ] && [ $# -eq 1 ] || exit 9\n") + c.body);
        EXPECT_EQ(check(c.name), c.status) << c.name;
    }
}

TEST_F(DetectTest, AProgramThatDoesNotStartGivesTheSystemsSentence) {
    const fs::path odd = folder.bin() / "odd";
    test::write_file(odd, "not a program\n");
    // The execute bit matters: with it, the kernel gets as far as the content, finds neither a
    // binary format nor a "#!" line and answers ENOEXEC. Without it, the error would be about
    // permissions instead.
    fs::permissions(odd, fs::perms::owner_all);
    const ToolInstallStatus got = check("odd");
    EXPECT_TRUE(got.installed);
    EXPECT_EQ(got.warning, "Failed to run odd: Exec format error");
    EXPECT_EQ(got.version, std::nullopt);
}

TEST_F(DetectTest, TofuInstalledVersionsFirstThenPath) {
    // Only "terraform" on PATH.
    folder.fake("terraform",
                "[ \"$1\" = version ] || exit 9\necho 'Terraform v1.5.7'\necho 'on linux_amd64'");
    // The fake exits with 9 unless its first argument is the subcommand "version". From "Terraform
    // v1.5.7" only "1.5.7" is kept, and the second line is ignored.
    EXPECT_EQ(check("tofu"), (ToolInstallStatus{true, "1.5.7", (folder.bin() / "terraform").string(), none(),
                                                false, false}));
    // terraform stays on PATH, so this shows that tofu wins over it. Both leading v's are removed:
    // "vv1.7.2" becomes "1.7.2".
    folder.fake("tofu", "echo 'OpenTofu vv1.7.2'");
    EXPECT_EQ(check("tofu"),
              (ToolInstallStatus{true, "1.7.2", (folder.bin() / "tofu").string(), none(), false, false}));
    const fs::path tools = opentofu_tools_dir(folder.data());
    // These fakes print nothing, so the expected version can only come from the folder's name. The
    // pair also tells number order from text order: as text, "1.9.1" would sort after "1.10.0".
    folder.fake_in(tools / "1.9.1", "tofu", "exit 0");
    folder.fake_in(tools / "1.10.0", "tofu", "exit 0");
    EXPECT_EQ(check("tofu"), (ToolInstallStatus{true, "1.10.0", (tools / "1.10.0" / "tofu").string(), none(),
                                                false, false}));
    fs::remove_all(tools);
    fs::remove(folder.bin() / "tofu");
    fs::remove(folder.bin() / "terraform");
    EXPECT_EQ(check("tofu"), ToolInstallStatus{});
}

TEST_F(DetectTest, AnsibleOnPathInThePipxFolderOrOnlyAsAPackage) {
    // Not on PATH, but in ~/.local/bin: that folder is put on PATH, and Linux is a control node.
    const fs::path pipx = folder.home() / ".local" / "bin";
    fs::create_directories(pipx);
    folder.fake_in(pipx, "ansible", "echo 'ansible [core 2.99.0]'; echo '  config file = None'");
    EXPECT_EQ(check("ansible"), (ToolInstallStatus{true, "ansible [core 2.99.0]", (pipx / "ansible").string(),
                                                   none(), false, false}));
    EXPECT_TRUE(env.path().starts_with(pipx.string() + ":")) << env.path();
    // A second check adds nothing more.
    const std::string path = env.path();
    (void)check("ansible");
    EXPECT_EQ(env.path(), path);

    // Only the package in a Python: "ansible <version>" with no path. The first interpreter that
    // answers counts; one that fails is passed over.
    fs::remove(pipx / "ansible");
    folder.fake("python", "exit 1");
    // Answers by what the code in its second argument mentions: importlib gets the package
    // version, with blanks to be trimmed, and sysconfig gets the pipx folder as the scripts
    // folder. That folder no longer holds ansible, so the expected status has a version but no
    // path.
    folder.fake("python3", "case \"$2\" in *importlib*) echo ' 9.1.0 ';; *sysconfig*) echo " + pipx.string() +
                               ";; esac");
    EXPECT_EQ(check("ansible"), (ToolInstallStatus{true, "ansible 9.1.0", none(), none(), false, false}));
    fs::remove(folder.bin() / "python3");
    EXPECT_EQ(check("ansible"), ToolInstallStatus{});
}

TEST_F(DetectTest, TheRealAnsibleCoreAndPython) {
    if (!fs::exists("/usr/bin/ansible") || !fs::exists("/usr/bin/python3"))
        QUORV_SKIP_UNLESS_CI("ansible-core and python3 are not installed");
    // The test's bin folder is still first but empty here. /usr/bin comes before /bin, so the path
    // found is /usr/bin/ansible even where both folders lead to the same files.
    env.reset(folder.environment("/usr/bin:/bin"));
    const ToolInstallStatus got = check("ansible");
    EXPECT_TRUE(got.installed);
    ASSERT_TRUE(got.version);
    EXPECT_TRUE(got.version->starts_with("ansible [core 2.")) << *got.version;
    EXPECT_EQ(got.path, "/usr/bin/ansible");
    EXPECT_EQ(got.warning, std::nullopt);
    EXPECT_FALSE(got.localUnsupported);
    EXPECT_FALSE(got.wsl);
    // Debian's Python names the per-user scripts folder of the posix_user scheme.
    const auto scripts = rt.block_on(user_scripts_folder(env, "/usr/bin/python3"));
    // HOME in env is the test's own home folder, so the answer lies under it and not under the
    // home of the user running the tests.
    EXPECT_EQ(scripts, folder.home() / ".local" / "bin");
}

}  // namespace
}  // namespace quorv::toolchain
