/*
 * Checks how a later start finds the running instance through its sockets and lock, and when it
 * hands over its arguments, runs itself or gives up. The tests acquire an instance for a temporary
 * home; where a hand-over is expected, the instance first serves with a callback that fulfils a
 * promise, and a second acquire on the same data folder plays the later start. What the callback
 * gets returns to the test through a future or an atomic counter. Tests about other users fork a
 * process that changes its user id, which needs root.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::shell {
namespace {

using namespace std::chrono_literals;
using Acquired = std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOver>;

// Carries one delivery of arguments and working folder to the test. `promise` must be declared
// before `future`, which is initialised from it. A second `set_value` would throw, so one object
// serves one hand-over.
struct Received {
    std::promise<std::pair<std::vector<std::string>, std::string>> promise;
    std::future<std::pair<std::vector<std::string>, std::string>> future = promise.get_future();
};

// Takes the instance out of the result. A failed acquire and a hand-over both become null, so
// callers must hold on to a non-null pointer for as long as the instance should live.
std::unique_ptr<SingleInstance> running(Result<Acquired> acquired) {
    if (!acquired || !std::holds_alternative<std::unique_ptr<SingleInstance>>(*acquired)) return nullptr;
    return std::move(std::get<std::unique_ptr<SingleInstance>>(*acquired));
}

// False for an error as well as for an instance that runs, so a true answer means that another
// instance took the arguments.
bool handed_over(const Result<Acquired>& acquired) {
    return acquired && std::holds_alternative<SingleInstance::HandedOver>(*acquired);
}

TEST(SingleInstance, SecondStartHandsOverItsArguments) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    const auto places = single_instance_places(home.data_dir());
    // The two socket paths expected below depend on the runtime folder being accepted, so that is
    // settled first.
    ASSERT_EQ(places.runtime_dir, home.root() / "run");
    auto instance = running(SingleInstance::acquire(places, {"quorv"}, "/"));
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->socket_paths(),
              (std::vector<std::filesystem::path>{home.root() / "run" / kInstanceSocketName,
                                                  home.data_dir() / kInstanceSocketName}));
    Received got;
    instance->serve(rt.executor(), [&](std::vector<std::string> args, std::string cwd) {
        got.promise.set_value({std::move(args), std::move(cwd)});
    });
    // The argument with a space shows that the boundaries between arguments survive the transfer,
    // not just their text.
    EXPECT_TRUE(handed_over(SingleInstance::acquire(places, {"quorv", "--open", "x y"}, "/tmp/work")));
    ASSERT_EQ(got.future.wait_for(30s), std::future_status::ready);
    // `get()` may be called only once on a future, so both parts are taken together.
    auto [args, cwd] = got.future.get();
    EXPECT_EQ(args, (std::vector<std::string>{"quorv", "--open", "x y"}));
    EXPECT_EQ(cwd, "/tmp/work");
    instance.reset();
    // The lock and the sockets are gone with the instance: the next start runs.
    EXPECT_TRUE(running(SingleInstance::acquire(places, {}, "/")));
}

TEST(SingleInstance, StaleSocketFilesDoNotBlockTheStart) {
    test::TempHome home;
    // `bind()` refuses a path that already exists, whatever kind of file it is, so plain empty
    // files are enough to play the leftovers.
    test::write_file(home.root() / "run" / kInstanceSocketName, "");
    test::write_file(home.data_dir() / kInstanceSocketName, "");
    EXPECT_TRUE(running(SingleInstance::acquire(single_instance_places(home.data_dir()), {}, "/")));
}

TEST(SingleInstance, OnlyAPrivateRuntimeFolderIsUsed) {
    test::TempHome home;
    const auto run = home.root() / "run";
    struct Case {
        std::filesystem::perms mode;
        bool used;
    };
    namespace fs = std::filesystem;
    // In octal the modes are 0700, 0755, 1777 and 0770. Only the first is accepted: read access
    // for others already rules a folder out, not just write access.
    const Case cases[] = {
        {fs::perms::owner_all, true},
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         false},
        {fs::perms::all | fs::perms::sticky_bit, false},
        {fs::perms::owner_all | fs::perms::group_all, false},
    };
    for (const auto& c : cases) {
        // The mode has to be in place before `single_instance_places` is called, because its
        // result already says whether the folder is used.
        fs::permissions(run, c.mode);
        const auto places = single_instance_places(home.data_dir());
        EXPECT_EQ(places.runtime_dir.has_value(), c.used) << static_cast<int>(c.mode);
        auto instance = running(SingleInstance::acquire(places, {}, "/"));
        // An unsuitable runtime folder does not stop the start: the data folder alone is enough to
        // run.
        ASSERT_TRUE(instance);
        // For the second case this also needs the first instance to have removed its socket file
        // on release, since the folder is the same one.
        EXPECT_EQ(fs::exists(run / kInstanceSocketName), c.used) << static_cast<int>(c.mode);
        instance.reset();
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(single_instance_places(home.data_dir()).runtime_dir.has_value());
}

TEST(SingleInstance, ASecondStartOnTheSameDataFolderNeverRunsBeside) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    // The first start uses the runtime folder, the second has none: they meet at the data folder.
    auto instance = running(SingleInstance::acquire(single_instance_places(home.data_dir()), {}, "/"));
    ASSERT_TRUE(instance);
    Received got;
    instance->serve(rt.executor(), [&](std::vector<std::string> args, std::string cwd) {
        got.promise.set_value({std::move(args), std::move(cwd)});
    });
    // Built by hand to keep the data folder and drop the runtime folder, without touching the
    // environment.
    const InstancePlaces without_runtime{home.data_dir(), std::nullopt};
    EXPECT_TRUE(handed_over(SingleInstance::acquire(without_runtime, {"quorv", "b"}, "/")));
    ASSERT_EQ(got.future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.future.get().first, (std::vector<std::string>{"quorv", "b"}));

    // An instance that holds the data folder but does not answer: the later start gives up with
    // a sentence instead of running beside it.
    instance->stop();
    std::this_thread::sleep_for(300ms);  // the listener closes on its own executor
    // `instance` is stopped but not destroyed, so it still holds the data folder. The short limits
    // make the later start give up soon instead of using the default times.
    auto refused = SingleInstance::acquire(without_runtime, {}, "/", {.wait = 500ms, .exchange = 300ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Quorv is already running with the data folder " + home.data_dir().string() +
                                     " and did not take this start's arguments.");
}

// Connects to `path` and sends `text`; the connection stays open while the result lives.
struct RawClient {
    int fd = -1;
    RawClient(const std::filesystem::path& path, std::string_view text) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // At most all but the last byte is copied, and `addr` starts zeroed, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // An empty text only connects. `MSG_NOSIGNAL` turns a send to a closed peer into an error
        // instead of a signal that would end the test program.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && !text.empty())
            (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    ~RawClient() { ::close(fd); }
};

TEST(SingleInstance, ASilentClientDoesNotHoldUpLaterStarts) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    const auto places = single_instance_places(home.data_dir());
    // The 1500 ms exchange limit is chosen against the 1 s bound below: if a silent client had to
    // run into its limit before the next was served, the later start would take at least 1.5 s and
    // fail the check.
    auto instance = running(SingleInstance::acquire(places, {}, "/", {.wait = 5s, .exchange = 1500ms}));
    ASSERT_TRUE(instance);
    Received got;
    instance->serve(rt.executor(), [&](std::vector<std::string> args, std::string cwd) {
        got.promise.set_value({std::move(args), std::move(cwd)});
    });
    RawClient silent(home.root() / "run" / kInstanceSocketName, "");
    // The message lacks its closing brace and its newline. Were it delivered anyway, the promise
    // would hold "forged" and the comparison below would fail.
    RawClient no_newline(home.root() / "run" / kInstanceSocketName, "{\"args\":[\"forged\"]");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(handed_over(SingleInstance::acquire(places, {"quorv", "later"}, "/")));
    ASSERT_EQ(got.future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(got.future.get().first, (std::vector<std::string>{"quorv", "later"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "served after the silent clients";

    // The silent clients are cut off after the exchange limit.
    char byte;
    // Longer than the 1.5 s exchange limit, so the cut-off comes first. `recv` then returns 0 for
    // the closed connection, while running into this timeout would return -1.
    timeval limit{5, 0};
    ::setsockopt(no_newline.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(::recv(no_newline.fd, &byte, 1, 0), 0);
}

// A listener of another user in the private runtime folder (only root can place one there):
// nothing is sent to it, and the start runs on its data folder.
TEST(SingleInstance, NothingIsHandedToAnotherUsersListener) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("needs root to act as another user");
    test::TempHome home;
    const auto path = home.root() / "run" / kInstanceSocketName;
    // The socket is bound before the fork, still as root, because the other user could not create
    // a file in the private folder.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t squatter = ::fork();
    if (squatter == 0) {
        // The listener's credentials are those of the process that calls listen().
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::listen(fd, 4);
        // The loop has no way out; the parent ends this process with SIGKILL.
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            char buf[256];
            ssize_t n;
            while ((n = ::read(c, buf, sizeof buf)) > 0)
                (void)!::write(report[1], buf, static_cast<std::size_t>(n));
            ::close(c);
        }
    }
    ::close(fd);
    ::close(report[1]);
    // The socket file exists since the bind and says nothing about `listen()`, so the child gets a
    // fixed time to reach it.
    std::this_thread::sleep_for(200ms);
    auto instance = running(SingleInstance::acquire(single_instance_places(home.data_dir()),
                                                    {"quorv", "secret"}, "/", {.wait = 2s, .exchange = 1s}));
    EXPECT_TRUE(instance);
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    char buf[256];
    // With the parent's write end closed and the child reaped, an empty pipe reads as 0; a
    // positive count would be arguments that reached the listener.
    EXPECT_EQ(::read(report[0], buf, sizeof buf), 0) << "the other user's listener received the arguments";
    ::close(report[0]);
}

// Another user's process that reaches the socket (its file opened to everybody here) gets no
// answer, and its message is not read.
TEST(SingleInstance, AnotherUsersStartIsNotServed) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("needs root to act as another user");
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    auto instance = running(SingleInstance::acquire(single_instance_places(home.data_dir()), {}, "/"));
    ASSERT_TRUE(instance);
    // A counter instead of a promise, since no call is expected. It is atomic because the callback
    // may run on another thread.
    std::atomic<int> served{0};
    instance->serve(rt.executor(), [&](std::vector<std::string>, std::string) { ++served; });
    // This is mode 0711: other users may pass through the folder to a name they know, but may not
    // list it.
    std::filesystem::permissions(home.data_dir(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
    ::chmod((home.data_dir() / kInstanceSocketName).c_str(), 0666);
    // The folders above the data folder are private: the other user goes through /proc/self/fd.
    int dir = ::open(home.data_dir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    pid_t other = ::fork();
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        // The descriptor survives the fork, as close-on-exec acts only at an exec. The path leads
        // straight to the data folder, so the permissions of the folders above it are not checked.
        const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + kInstanceSocketName;
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Exit code 3 marks a failed connect and 2 a failed change of user, so neither can pass
        // for a start that connected and got no answer.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        // A complete message with its newline, so being unanswered cannot be blamed on its form.
        const std::string message = "{\"args\":[\"quorv\",\"from-another-user\"],\"cwd\":\"/\"}\n";
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        // Bounds the wait to 3 seconds, so the child ends, and the parent's `waitpid` returns,
        // even if the connection is left open without an answer.
        timeval limit{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buf[16];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) (void)!::write(answer[1], buf, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    ::waitpid(other, &status, 0);
    ::close(dir);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other user could not connect: " << status;
    char buf[16];
    EXPECT_EQ(::read(answer[0], buf, sizeof buf), 0) << "the other user's start was answered";
    ::close(answer[0]);
    // Leaves time for a late callback to show up before the counter is read.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(served.load(), 0);
}

}  // namespace
}  // namespace quorv::shell
