// Ansible installs by the program with a test HOME and PATH (this machine's own PATH starts with
// a pyenv shim whose pip3 accepts --user, so every test sets PATH): pipx offline against a wheel
// of a stub "ansible" package built here, Debian's pip3 refusing a --user install, no installer
// at all, and an installer whose output is not all UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"
#include "toolchain/ansible_install.hpp"
#include "toolchain_fixture.hpp"

namespace quorv::toolchain {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::ToolFolder;

class AnsibleInstallTest : public ::testing::Test {
  protected:
    Result<std::string> install() {
        const records::EventSink sink = log.sink();
        return rt.block_on(install_ansible(env, sink, folder.data()));
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const InstallProgress& e : log.events()) out.push_back(e.message);
        return out;
    }
    // Exactly one closing event, and it is the last.
    void expect_closed(bool success, const std::string& message) const {
        const std::vector<InstallProgress> events = log.events();
        ASSERT_FALSE(events.empty());
        std::size_t closing = 0;
        for (const InstallProgress& e : events) {
            EXPECT_EQ(e.tool, "ansible");
            if (e.done) ++closing;
        }
        EXPECT_EQ(closing, 1u);
        EXPECT_EQ(events.back(), (InstallProgress{"ansible", message, true, success}));
        EXPECT_EQ(log.names(), std::vector<std::string>{"toolchain-install-ansible"});
    }
    static bool has(const std::vector<std::string>& lines, std::string_view part) {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    ToolFolder folder;
    ToolEnvironment env{folder.environment()};
    EventLog log;
    runtime::Runtime rt{2, 2};
};

TEST_F(AnsibleInstallTest, WithPipxOfflineFromAStubWheel) {
    if (!fs::exists("/usr/bin/pipx") || !fs::exists("/usr/bin/python3"))
        QUORV_SKIP_UNLESS_CI("pipx and python3 are not installed");
    // A stub "ansible" package whose program prints what ansible-core prints first.
    const fs::path source = folder.root() / "stub";
    test::write_file(source / "setup.py",
                     "from setuptools import setup\n"
                     "setup(name='ansible', version='99.1.0', packages=['ansible_stub'],\n"
                     "      entry_points={'console_scripts': ['ansible=ansible_stub:main']})\n");
    test::write_file(source / "ansible_stub" / "__init__.py",
                     "def main():\n    print('ansible [core 99.1.0]')\n");
    const fs::path wheels = folder.root() / "wheels";
    const testpeers::RunResult built =
        testpeers::run({"/usr/bin/python3", "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                        "--no-index", "-w", wheels.string(), source.string()},
                       {{"HOME", folder.home().string()}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(built.status, 0) << built.output;

    folder.link("pipx", "/usr/bin/pipx");
    env.reset({"PATH=" + folder.bin().string(), "HOME=" + folder.home().string(), "PIP_NO_INDEX=1",
               "PIP_FIND_LINKS=" + wheels.string(), "LANG=C.UTF-8"});
    const Result<std::string> got = install();
    ASSERT_TRUE(got) << got.message() << "\n" << ::testing::PrintToString(messages());
    EXPECT_EQ(*got, "ansible [core 99.1.0]");
    const std::vector<std::string> lines = messages();
    EXPECT_EQ(lines.front(), "Installing Ansible via pipx...");
    EXPECT_TRUE(has(lines, "installed package ansible 99.1.0")) << ::testing::PrintToString(lines);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Verifying installation...");
    expect_closed(true, "ansible [core 99.1.0]");
    // pipx's folder is on the toolchain's PATH for everything that follows.
    EXPECT_TRUE(env.path().starts_with((folder.home() / ".local" / "bin").string() + ":")) << env.path();
}

TEST_F(AnsibleInstallTest, DebiansPip3RefusesAUserInstall) {
    if (!fs::exists("/usr/bin/pip3")) QUORV_SKIP_UNLESS_CI("python3-pip is not installed");
    // No pipx here: pip3 is the one found.
    folder.link("pip3", "/usr/bin/pip3");
    const Result<std::string> got = install();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), "pip3 install failed with exit code 1");
    const std::vector<std::string> lines = messages();
    EXPECT_EQ(lines.front(), "Installing Ansible via pip3...");
    EXPECT_TRUE(has(lines, "error: externally-managed-environment")) << ::testing::PrintToString(lines);
    expect_closed(false, "pip3 install failed with exit code 1");
}

TEST_F(AnsibleInstallTest, WithoutAnyInstallerTheShortAndTheLongSentence) {
    const Result<std::string> got = install();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(),
              "Python 3 is required to install Ansible. Please install Python 3 and try again.");
    expect_closed(false, "Python 3 is required to install Ansible");
    EXPECT_EQ(log.events().size(), 1u);
}

TEST_F(AnsibleInstallTest, EveryOutputLineArrivesBeforeTheClosingEvent) {
    // pip is the last choice; its output has a bad byte, CR LF endings and lines on both streams.
    folder.fake(
        "pip",
        "[ \"$*\" = 'install --user ansible' ] || exit 9\n"
        "printf 'one\\r\\nbad \\377 byte\\n'; printf 'warn\\n' >&2; sleep 0.2; printf 'two\\nlast'; exit 0");
    // The installed program lands in the folder python3's scripts probe names.
    const fs::path scripts = folder.root() / "scripts";
    fs::create_directories(scripts);
    folder.fake("python3", "echo " + scripts.string());
    folder.fake_in(scripts, "ansible", "echo 'ansible [core 2.15.0]'");
    const Result<std::string> got = install();
    ASSERT_TRUE(got) << got.message();
    const std::vector<std::string> lines = messages();
    for (const char* line : {"one", "bad \xEF\xBF\xBD byte", "warn", "two", "last"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end()) << line;
    EXPECT_EQ(lines.front(), "Installing Ansible via pip...");
    expect_closed(true, "ansible [core 2.15.0]");
    EXPECT_TRUE(env.path().starts_with(scripts.string() + ":"));
}

TEST_F(AnsibleInstallTest, AFailingInstallerItsExitCode) {
    folder.fake("pipx", "echo 'no network' >&2; exit 3");
    const Result<std::string> got = install();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), "pipx install failed with exit code 3");
    EXPECT_EQ(messages(), (std::vector<std::string>{"Installing Ansible via pipx...", "no network",
                                                    "pipx install failed with exit code 3"}));
    expect_closed(false, "pipx install failed with exit code 3");
}

}  // namespace
}  // namespace quorv::toolchain
