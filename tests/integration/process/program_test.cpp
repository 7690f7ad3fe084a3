// The real program: a later start must not touch the running instance's files, nor run beside it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "program.hpp"
#include "shell/single_instance.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The environment every start gets from the test's private home, without a display.
test::Program::Environment base_environment() {
    // Variables not listed here pass from the test process to the child unchanged, so the home
    // that the test set up there reaches it too.
    return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"NO_COLOR", "1"}};
}

// Device and inode tell whether a path still names the same file; a rename followed by a new file
// of the same name changes the inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
};

std::optional<FileId> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino, st.st_size};
}

// Gives the second start two reasons to work on the logs, then checks that it did neither: the log
// keeps its inode, no `quorv.1.log` appears, and the removed marker stays away.
TEST(ProgramStart, ALaterStartLeavesTheRunningInstancesLogAlone) {
    test::TempHome home;
    test::Program first(base_environment(), {}, home.root() / "first.err");
    ASSERT_TRUE(first.wait_for_address(60s)) << test::read_file(home.root() / "first.err");
    const auto logs = home.data_dir() / "logs";
    const auto before = file_id(logs / "quorv.log");
    ASSERT_TRUE(before);
    // Make the open log look due for rotation, and the one-time purge look undone.
    {
        // Append mode adds to the existing file, so the inode noted in `before` still applies.
        std::ofstream grow(logs / "quorv.log", std::ios::binary | std::ios::app);
        // 0x500000 is 5242880, so 5242881 characters and a newline put the file above that size
        // whatever it held before.
        grow << std::string(0x500000 + 1, 'x') << '\n';
    }
    fs::remove(logs / ".secrets-purged");

    test::Program second(base_environment(), {"--from-second"}, home.root() / "second.err");
    auto status = second.wait_for_exit(30s);
    ASSERT_TRUE(status) << "the second start still runs";
    // `WEXITSTATUS` means something only after a normal exit, so `WIFEXITED` is asked first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const auto after = file_id(logs / "quorv.log");
    ASSERT_TRUE(after) << "the running instance's log was removed";
    EXPECT_EQ(after->ino, before->ino) << "the running instance's log was moved aside";
    EXPECT_GT(after->size, 0x500000);
    EXPECT_FALSE(fs::exists(logs / "quorv.1.log"));
    EXPECT_FALSE(fs::exists(logs / ".secrets-purged"));
    EXPECT_TRUE(first.running());
}

// Only the runtime folder differs between the starts. With that way of meeting taken away, the
// shared data folder has to be what stops the second one.
TEST(ProgramStart, ALaterStartOnTheSameDataFolderNeverRunsBeside) {
    test::TempHome home;
    test::Program first(base_environment(), {}, home.root() / "first.err");
    ASSERT_TRUE(first.wait_for_address(60s)) << test::read_file(home.root() / "first.err");
    const auto other_run = home.root() / "run2";
    fs::create_directories(other_run);
    // The mode is set explicitly because `create_directories` applies the umask, which could leave
    // the folder with other permissions than the case needs.
    fs::permissions(other_run, fs::perms::owner_all);
    const auto open_run = home.root() / "run-open";
    fs::create_directories(open_run);
    fs::permissions(open_run, fs::perms::all);

    const std::pair<const char*, std::optional<std::string>> runtime_folders[] = {
        {"no runtime folder", std::nullopt},
        {"another private runtime folder", other_run.string()},
        {"a runtime folder others can write", open_run.string()},
    };
    for (const auto& [name, folder] : runtime_folders) {
        auto env = base_environment();
        // An empty optional removes the variable in the child, which gives the case without a
        // runtime folder.
        env["XDG_RUNTIME_DIR"] = folder;
        test::Program second(env, {}, home.root() / "second.err");
        auto status = second.wait_for_exit(30s);
        ASSERT_TRUE(status) << name << ": the second start runs beside the first";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << name;
        // Checked in each round, so a start that ended the first instance is reported under the
        // case that caused it.
        EXPECT_TRUE(first.running()) << name;
    }
}

// A question to the command line is answered on standard output, and nothing starts: no data
// folder, no log, no page address.
TEST(ProgramStart, HelpAndVersionAnswerAndEndWithoutStarting) {
    struct Case {
        const char* argument;
        const char* starts_with;
    };
    const Case cases[] = {{"--help", "Usage: quorv"}, {"-h", "Usage: quorv"}, {"--version", "quorv "}};
    for (const Case& c : cases) {
        test::TempHome home;
        test::Program program(base_environment(), {c.argument}, home.root() / "program.err");
        // Reading to the end before waiting for the exit keeps a long answer from filling the pipe
        // and blocking the program.
        const std::string output = program.output_until_closed(30s);
        const auto status = program.wait_for_exit(30s);
        ASSERT_TRUE(status) << c.argument << ": the program started instead of answering";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.argument << ": " << *status;
        // `rfind` with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(output.rfind(c.starts_with, 0), 0u) << c.argument << ": " << output;
        EXPECT_EQ(output.find("http://127.0.0.1:"), std::string::npos) << c.argument;
        EXPECT_FALSE(fs::exists(home.data_dir())) << c.argument << ": the data folder was made";
    }
}

// The running program is found by its name: its first thread keeps the process's name.
TEST(ProgramStart, TheRunningProcessKeepsItsName) {
    test::TempHome home;
    test::Program program(base_environment(), {}, home.root() / "program.err");
    // Once the address is printed the child is past its exec; before that, `comm` would still show
    // the name of the test binary.
    ASSERT_TRUE(program.wait_for_address(60s)) << test::read_file(home.root() / "program.err");
    std::ifstream comm("/proc/" + std::to_string(program.pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "quorv");
}

// In a runtime folder that others can write, another user's process binds the socket name
// first: the start must neither hand it the arguments nor stay away.
TEST(ProgramStart, ASharedRuntimeFolderIsNotTrusted) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("needs root to act as another user");
    test::TempHome home;
    // `mkdtemp` writes the chosen name over the X characters, so the string must be writable and
    // is used as the path afterwards.
    std::string pattern = "/tmp/quorv-shared-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path shared = pattern;
    // `mkdtemp` creates the folder for its owner only. This opens it to everybody, while the
    // sticky bit keeps users from removing each other's files, as in /tmp.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    // The forked listener copies whatever it receives into this pipe, so any byte in it shows that
    // arguments were handed over.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t squatter = ::fork();
    if (squatter == 0) {
        // The group goes first: once the process has given up root's user id it may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const auto path = shared / shell::kInstanceSocketName;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        ::chmod(path.c_str(), 0666);
        ::listen(fd, 4);
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            char buf[256];
            ssize_t n;
            while ((n = ::read(c, buf, sizeof buf)) > 0)
                (void)!::write(report[1], buf, static_cast<std::size_t>(n));
            ::close(c);
        }
    }
    ::close(report[1]);
    // Up to 1500 rounds of 20 ms, 30 seconds, for the other user's socket file to appear. Starting
    // earlier would let the program take the name first, and the case would not be tested.
    for (int i = 0; i < 1500 && !fs::exists(shared / shell::kInstanceSocketName); ++i)
        std::this_thread::sleep_for(20ms);

    auto env = base_environment();
    env["XDG_RUNTIME_DIR"] = shared.string();
    test::Program program(env, {"--secret-argument"}, home.root() / "program.err");
    EXPECT_TRUE(program.wait_for_address(60s))
        << "the start did not run: " << test::read_file(home.root() / "program.err");
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    char buf[256];
    // The read returns 0 only when the pipe is empty and no write end is left. That is why the
    // parent closed its own end and the listener is killed and reaped before this line; otherwise
    // the read would block.
    EXPECT_EQ(::read(report[0], buf, sizeof buf), 0) << "the other user's listener received the arguments";
    ::close(report[0]);
    // With an error code a failed cleanup does not throw and so does not fail the test.
    std::error_code ec;
    fs::remove_all(shared, ec);
}

}  // namespace
}  // namespace quorv
