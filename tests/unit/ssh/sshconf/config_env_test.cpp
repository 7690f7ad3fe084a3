/*
 * Checks the environments that a configuration resolver reads the machine through. The
 * system-backed tests work on real files, a real shell and real host facts, inside a temporary
 * directory that the fixture makes before a test and removes after it. The stored and recording
 * environments each wrap another environment, so their tests look at what is answered locally and
 * what reaches the wrapped one. The last test starts a Match command directly and has the command
 * inspect its own process state.
 */
#include "ssh/sshconf/config_env.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorv::ssh::sshconf {
namespace {

namespace fs = std::filesystem;

class SystemEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorv-sshconf-env-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // and dir can only be taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Binary mode keeps bytes such as 0xFF unchanged, and the temporary stream closes at the end
    // of the statement, so the text is on disk before the next read.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(SystemEnvTest, FilesAreReadOnceAndInvalidBytesReplaced) {
    SystemConfigEnv env;
    write("a", "Port 1\n");
    write("bad", std::string("User \xFF\xFEx"));
    EXPECT_EQ(env.read_file(path("a")), "Port 1\n");
    write("a", "Port 2\n");
    EXPECT_EQ(env.read_file(path("a")), "Port 1\n");  // cached for the environment's life
    // Replacement goes byte by byte: FF and FE each become their own U+FFFD, encoded EF BF BD.
    EXPECT_EQ(env.read_file(path("bad")), "User \xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(env.read_file(path("missing")), std::nullopt);
    write("later", "x");
    fs::create_directories(dir / "folder");
    EXPECT_EQ(env.read_file(path("folder")), std::nullopt);
}

TEST_F(SystemEnvTest, GlobGivesSortedRegularFilesOnly) {
    SystemConfigEnv env;
    // b.conf is written before a.conf so that creation order cannot pass for sorting. The
    // directory d.conf and the dangling link e.conf match the pattern by name and must still be
    // dropped.
    write("conf.d/b.conf", "");
    write("conf.d/a.conf", "");
    write("conf.d/c.txt", "");
    fs::create_directories(dir / "conf.d/d.conf");
    fs::create_symlink(dir / "nowhere", dir / "conf.d/e.conf");
    const std::vector<std::string> expected{path("conf.d/a.conf"), path("conf.d/b.conf")};
    EXPECT_EQ(env.glob(path("conf.d/*.conf")), expected);
    // 0.conf would sort first, so an unchanged result shows that the earlier answer was reused.
    write("conf.d/0.conf", "");
    EXPECT_EQ(env.glob(path("conf.d/*.conf")), expected);  // cached
    EXPECT_TRUE(env.glob(path("none/*")).empty());
}

TEST_F(SystemEnvTest, OnlyApprovedCommandsRunThroughTheShell) {
    const std::string marker = path("ran");
    const std::string touch = "touch '" + marker + "' && exit 0";
    // Approval goes by the whole command text. The touch command leaves a file behind, which
    // proves that it really ran.
    SystemConfigEnv env(std::vector<std::string>{touch, "exit 3"});
    const std::string unapproved = "touch '" + marker + "-unapproved'";
    auto refused = env.run_command(unapproved);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "not approved");
    EXPECT_FALSE(fs::exists(marker + "-unapproved"));
    auto ran = env.run_command(touch);
    ASSERT_TRUE(ran.ok());
    EXPECT_TRUE(*ran);
    EXPECT_TRUE(fs::exists(marker));
    // Two levels of result: ok() says that the command was allowed and ran, the value says whether
    // it exited with zero. Exit status 3 is therefore a successful call holding false.
    auto failed = env.run_command("exit 3");
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(*failed);
    (void)env.run_command(unapproved);
    // Refused requests are listed with repeats kept, while the two approved commands do not
    // appear.
    EXPECT_EQ(env.requested_commands(), (std::vector<std::string>{unapproved, unapproved}));

    SystemConfigEnv none;
    EXPECT_FALSE(none.run_command("exit 0").ok());
}

TEST_F(SystemEnvTest, MachineFacts) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", dir.c_str(), 1);
    SystemConfigEnv env;
    EXPECT_EQ(env.home_dir(), dir.string());
    EXPECT_EQ(user_config_path(env), dir.string() + "/.ssh/config");
    EXPECT_EQ(env.user_id(), std::to_string(::getuid()));
    EXPECT_FALSE(env.user_name().empty());
    EXPECT_FALSE(env.host_name().empty());
    EXPECT_EQ(env.system_config_dir(), "/etc/ssh");
    EXPECT_EQ(env.version(), "OpenSSH_10.3");
    bool loopback = false;
    for (const LocalAddress& a : env.local_addresses()) {
        loopback = loopback || (a.family == LocalAddress::Family::ipv4 && a.bytes[0] == 127);
    }
    EXPECT_TRUE(loopback);
    // The trailing dot marks the name as complete, so no search domain is added.
    EXPECT_TRUE(env.resolve_host("localhost.").has_value());
    EXPECT_EQ(SystemConfigEnv(std::nullopt, std::string("/tmp/pd/ssh")).system_config_dir(), "/tmp/pd/ssh");

    ::unsetenv("HOME");
    SystemConfigEnv no_home;
    EXPECT_FALSE(no_home.home_dir().empty());  // from the password database
    ::setenv("HOME", old_home.c_str(), 1);
}

TEST(StoredEnvTest, BackslashesReadAsSlashesAndStarsCrossFolders) {
    FixedConfigEnv base(ConfigFacts{});
    StoredConfigEnv env(base, {{"C:\\Users\\u\\.ssh\\config", "Port 1"},
                               {"/home/u/.ssh/conf.d/x.conf", "Port 2"},
                               {"/home/u/.ssh/conf.d/sub/y.conf", "Port 3"}});
    EXPECT_EQ(env.read_file("C:/Users/u/.ssh/config"), "Port 1");
    EXPECT_EQ(env.glob("C:/Users/u/.ssh/*"), std::vector<std::string>{"C:\\Users\\u\\.ssh\\config"});
    EXPECT_EQ(env.glob("/home/u/.ssh/conf.d/*.conf"),
              (std::vector<std::string>{"/home/u/.ssh/conf.d/x.conf", "/home/u/.ssh/conf.d/sub/y.conf"}));
    EXPECT_EQ(env.read_file("/home/u/.ssh/other"), std::nullopt);
    EXPECT_FALSE(env.run_command("anything").ok());
    // The stored environment hands commands to the one it wraps, so the refused request is found
    // there.
    EXPECT_EQ(base.requested_commands(), std::vector<std::string>{"anything"});
}

// A repeated read keeps its first position and a failed read leaves no entry: /b, /missing, /a, /b
// is recorded as /b, /a.
TEST(RecordingEnvTest, RecordsEachReadFileOnceInOrder) {
    FixedConfigEnv facts(ConfigFacts{});
    StoredConfigEnv stored(facts, {{"/a", "A"}, {"/b", "B"}});
    RecordingConfigEnv env(stored);
    EXPECT_EQ(env.read_file("/b"), "B");
    EXPECT_EQ(env.read_file("/missing"), std::nullopt);
    EXPECT_EQ(env.read_file("/a"), "A");
    EXPECT_EQ(env.read_file("/b"), "B");
    ASSERT_EQ(env.read_files().size(), 2U);
    EXPECT_EQ(env.read_files()[0].path, "/b");
    EXPECT_EQ(env.read_files()[1].path, "/a");
}

TEST(MatchExecTest, TheCommandRunsInAGroupOfItsOwnWithDefaultSignalsAndNoDescriptorOfOurs) {
    // What a careless start would hand on: a descriptor without close-on-exec, an ignored signal.
    const int ours = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which the command may well have open itself.
    ASSERT_GT(ours, 2);
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    // Each check as a Match exec command of its own, so that a failure names it. The C library's
    // own two internal signals (32 and 33) are left out of the ignored set.
    const std::string checks[] = {
        "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ]",
        "grep -q '^SigBlk:[[:space:]]*0000000000000000$' /proc/self/status",
        "[ $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status) & ~0x180000000 )) = 0 ]",
        "[ ! -e /proc/$$/fd/" + std::to_string(ours) + " ]",
        "exit 1",
    };
    std::vector<bool> got;
    for (const std::string& check : checks) {
        auto matched = run_match_command(check);
        ASSERT_TRUE(matched) << check << ": " << matched.error().message;
        got.push_back(*matched);
    }
    ::signal(SIGUSR2, old_usr2);
    ::close(ours);
    EXPECT_EQ(got, (std::vector<bool>{true, true, true, true, false}));
}

}  // namespace
}  // namespace quorv::ssh::sshconf
