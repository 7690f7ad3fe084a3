/*
 * Makes forked child processes crash in different ways and checks from the parent how each one
 * died and what its log holds. A child names its main thread, installs the global subscriber, then
 * the fault hook, and only then faults. The parent reaps the child before it reads the log, except
 * where the log file is a pipe that must be drained meanwhile. Tests that could hang fork by
 * themselves and put a limit on the wait; the others share one helper. The last test checks thread
 * names alone and needs no child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

// AddressSanitizer handles faults and stack overflows itself: GCC says it is on with
// __SANITIZE_ADDRESS__, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUORV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two conditions are nested because a preprocessor without __has_feature could not parse its
// call in a joined #if.
#define QUORV_TEST_ASAN 1
#endif
#endif

namespace quorv::logging {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child that logs like the application does (console on stderr, file
// in <data>/logs) with the fault hook installed; returns the child's wait status.
int run_in_child(const fs::path& data, const std::function<void()>& before_hook,
                 const std::function<void()>& body) {
    // The fault has to kill a process other than the test runner. A fresh process also allows a
    // global subscriber to be installed, since a second one in the same process is fatal, as
    // SecondSubscriberIsFatalOnMain checks.
    pid_t pid = ::fork();
    if (pid == 0) {
        set_thread_name("main");
        install_global(build_startup_subscriber(data, LogEnvironment{std::nullopt, "1"},
                                                std::make_unique<StdioSink>(stderr)));
        // Runs before the hook is installed, so a signal handler set here is the one the hook
        // finds in place.
        before_hook();
        install_fault_hook();
        // When the body returns, the child leaves with status 0, which tells the parent that the
        // fault did not end it. _exit() skips the exit handlers and stream buffers inherited from
        // the test runner.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void on_thread(const char* name, const std::function<void()>& fault) {
    // An exception that leaves the thread's function ends in std::terminate, which is how the
    // throwing case reaches SIGABRT. With a null name the thread never calls set_thread_name and
    // must be recorded as "unnamed".
    std::thread([&] {
        if (name) set_thread_name(name);
        fault();
    }).join();
}

struct FaultCase {
    const char* name;
    std::function<void()> fault;
    std::string record;    // how the record's message starts
    std::string location;  // a source location it must name, if any
    // Compared only without AddressSanitizer, which may end the process in its own way.
    int signal;
};

class FaultHook : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultHook, WritesOneErrorRecordAndDiesTheSameWay) {
    const auto& c = GetParam();
    quorv::test::TempHome home;
    int status = run_in_child(
        home.data_dir(), [] {}, c.fault);

    // Holds in every build: a status of 0 would mean that the body returned and the child went on
    // to _exit(0).
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#if !defined(QUORV_TEST_ASAN)
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
#endif
    std::string log = quorv::test::read_file(home.data_dir() / "logs" / kLogFileName);
    const std::string prefix = "Z ERROR quorv_lib: ";
    auto at = log.find(prefix + "Panic on thread");
    ASSERT_NE(at, std::string::npos) << log;
    // Takes the text from behind the prefix up to the line feed, for example "Panic on thread
    // worker-7: uncaught exception: boom".
    std::string message = log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
    EXPECT_TRUE(message.starts_with(c.record)) << message;
    if (!c.location.empty()) {
        // Searches from the end because the location closes the message. The expected text
        // includes its own colon, so "fault_hook_test.cpp:310:40" leaves "310:40": digits and
        // exactly one colon.
        auto loc = message.rfind(c.location);
        ASSERT_NE(loc, std::string::npos) << message;
        auto rest = message.substr(loc + c.location.size());  // line:column
        EXPECT_EQ(rest.find_first_not_of("0123456789:"), std::string::npos) << message;
        EXPECT_EQ(std::count(rest.begin(), rest.end(), ':'), 1) << message;
    }
    // Starts one character into the record already found, so that it cannot match itself. SIGABRT
    // cases could otherwise be recorded twice, once for the terminate or fatal call and once for
    // the signal.
    EXPECT_EQ(log.find("Panic on thread", at + prefix.size() + 1), std::string::npos)
        << "more than one record: " << log;
}

// raise() signals the calling thread, so the record must name the thread that on_thread started.
// "session-lock-watch" has 18 characters, more than the 15 that Linux keeps, so the full name
// cannot come from the kernel.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultHook,
    ::testing::Values(
        FaultCase{"UncaughtExceptionOnNamedThread",
                  [] { on_thread("worker-7", [] { throw std::runtime_error("boom"); }); },
                  "Panic on thread worker-7: uncaught exception: boom", "", SIGABRT},
        FaultCase{"SignalOnUnnamedThread", [] { on_thread(nullptr, [] { ::raise(SIGSEGV); }); },
                  "Panic on thread unnamed: fatal signal SIGSEGV (Segmentation fault)", "", SIGSEGV},
        FaultCase{"LongThreadNameIsKeptWhole",
                  [] { on_thread("session-lock-watch", [] { ::raise(SIGBUS); }); },
                  "Panic on thread session-lock-watch: fatal signal SIGBUS (Bus error)", "", SIGBUS},
        FaultCase{"TerminateWithoutException", [] { on_thread("ctx", [] { std::terminate(); }); },
                  "Panic on thread ctx: terminate called without an active exception", "", SIGABRT},
        FaultCase{"SecondSubscriberIsFatalOnMain", [] { install_global(std::make_shared<Subscriber>()); },
                  "Panic on thread main: failed to set global default subscriber at ",
                  "subscriber.cpp:", SIGABRT},
        FaultCase{"FatalOnUnnamedThread",
                  [] { on_thread(nullptr, [] { fatal("unable to create thread"); }); },
                  "Panic on thread unnamed: unable to create thread at ", "fault_hook_test.cpp:", SIGABRT}),
    [](const auto& info) { return info.param.name; });

TEST(FaultHookChain, ThePreviousSignalHandlerStillRuns) {
    quorv::test::TempHome home;
    int status = run_in_child(
        home.data_dir(),
        [] {
            // Exit code 42 can only come from this handler, as SIGFPE itself would show up as
            // death by signal. The handler never returns, so the record looked for below must have
            // been written before the hook passed the signal on.
            struct sigaction previous {};
            previous.sa_handler = [](int) { ::_exit(42); };
            ::sigemptyset(&previous.sa_mask);
            ::sigaction(SIGFPE, &previous, nullptr);
        },
        [] { ::raise(SIGFPE); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    std::string log = quorv::test::read_file(home.data_dir() / "logs" / kLogFileName);
    EXPECT_NE(log.find("ERROR quorv_lib: Panic on thread main: fatal signal SIGFPE"), std::string::npos)
        << log;
}

// Recursion deep enough to overflow any stack; the volatile buffer keeps every frame.
volatile int recursion_guard = 1;
[[gnu::noinline]] int recurse(int depth) {
    // Each call takes at least 512 bytes, so a stack of 8 MiB is used up after at most 16384
    // calls, long before depth could overflow.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Never true, as the guard stays 1. Because it is volatile, the compiler cannot assume that
    // and has to treat the recursion as one that may end.
    if (recursion_guard == 0) return frame[0];
    // Reading the frame after the call returns keeps this from being a tail call, which could be
    // turned into a loop that uses no stack.
    return recurse(depth + 1) + frame[0];
}

// Waits for the child for at most `limit`; kills it when it is still there. The wait status,
// or nothing when it had to be killed.
std::optional<int> wait_bounded(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. The check comes before the deadline, so even a
        // tiny limit looks at the child once.
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The child has been killed and reaped by now, so no process is left behind for later
            // tests.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(FaultHookSignalPath, StackOverflowOnARuntimeThreadIsRecorded) {
#if defined(QUORV_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer handles stack overflows and faults itself";
#endif
    quorv::test::TempHome home;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::freopen("/dev/null", "w", stderr);
        set_thread_name("main");
        install_global(build_startup_subscriber(home.data_dir(), LogEnvironment{std::nullopt, "1"},
                                                std::make_unique<StdioSink>(stderr)));
        install_fault_hook();
        // An overflowed stack has no room for a signal handler, which then needs an alternate
        // stack, and that is set for each thread separately. The test arranges none for this
        // thread, so it has to come with the runtime or the hook.
        runtime::Runtime rt(1, 1);
        // The main thread then sleeps in pause(), because the fatal signal on the other thread
        // ends the whole process. If the fault were swallowed, the child would hang and
        // wait_bounded would kill it.
        rt.post_blocking(runtime::BlockingJob([] { (void)recurse(0); }));
        ::pause();
        ::_exit(0);
    }
    auto status = wait_bounded(pid, std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the child hung";
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGSEGV);
    std::string log = quorv::test::read_file(home.data_dir() / "logs" / kLogFileName);
    EXPECT_NE(log.find("Z ERROR quorv_lib: Panic on thread quorv-block-0: fatal signal SIGSEGV (Segmentation "
                       "fault) at address 0x"),
              std::string::npos)
        << log;
}

TEST(FaultHookSignalPath, StackOverflowOnTheMainThreadIsRecorded) {
#if defined(QUORV_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer handles stack overflows and faults itself";
#endif
    quorv::test::TempHome home;
    // Unlike the runtime thread above, the faulting thread here is the one that called
    // install_fault_hook().
    int status = run_in_child(
        home.data_dir(), [] {}, [] { (void)recurse(0); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string log = quorv::test::read_file(home.data_dir() / "logs" / kLogFileName);
    EXPECT_NE(log.find("ERROR quorv_lib: Panic on thread main: fatal signal SIGSEGV"), std::string::npos)
        << log;
}

// A thread that faults while it is inside the logger, holding the log file's lock: the log file
// is a pipe that nobody reads yet, so the thread's write blocks with the lock held; then the
// thread gets SIGSEGV. The record must still reach the file and the process must end.
TEST(FaultHookSignalPath, FaultInsideTheLoggerIsRecordedAndEnds) {
#if defined(QUORV_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer handles stack overflows and faults itself";
#endif
    quorv::test::TempHome home;
    const auto logs = home.data_dir() / "logs";
    fs::create_directories(logs);
    quorv::test::write_file(logs / kPurgedFlagName, "");
    const auto fifo = logs / kLogFileName;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the fork because opening a FIFO for writing blocks until it has a reader.
    // O_NONBLOCK lets this open succeed with no writer yet, and lets the reads below return when
    // the pipe is empty.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::freopen("/dev/null", "w", stderr);
        set_thread_name("main");
        install_global(build_startup_subscriber(home.data_dir(), LogEnvironment{std::nullopt, "1"},
                                                std::make_unique<StdioSink>(stderr)));
        install_fault_hook();
        std::thread logger([] {
            set_thread_name("logger");
            // A plain std::thread has to ask for its fault setup itself, after the hook is
            // installed and before it can fault.
            prepare_thread_for_faults();
            const std::string filler(1000, 'x');
            // Each record is over 1000 bytes, so a pipe of 64 KiB is full after about 60 of them
            // and the next write blocks.
            for (;;) QLOG_INFO("quorv_lib", "filling {}", filler);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe is full by now
        ::pthread_kill(logger.native_handle(), SIGSEGV);
        // Not expected to return: the signal should end the process. If the thread did come to an
        // end, status 0 would fail the WIFSIGNALED check.
        logger.join();
        ::_exit(0);
    }
    // Read nothing until the signal was sent, then drain while the child ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::string content;
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reading and polling take turns, since the child may need room in the pipe before it can
    // write its record and die.
    while (!status && std::chrono::steady_clock::now() < deadline) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) status = st;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Past the deadline the child gets one more look and is then killed, which leaves status empty
    // and fails the assertion below.
    if (!status) status = wait_bounded(pid, std::chrono::milliseconds(1));
    // The child may have written its record after the last read and died before waitpid, so the
    // rest of the pipe is collected once more.
    char buf[65536];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    ASSERT_TRUE(status.has_value()) << "the fault handler hung inside the logger";
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGSEGV);
    EXPECT_NE(
        content.find("ERROR quorv_lib: Panic on thread logger: fatal signal SIGSEGV (Segmentation fault)"),
        std::string::npos);
}

TEST(ThreadName, KeptPerThreadInFull) {
    std::string seen_elsewhere = "not run";
    // The join comes before the comparison, so the string is no longer being written when it is
    // read.
    std::thread([&] { seen_elsewhere = std::string(current_thread_name()); }).join();
    EXPECT_EQ(seen_elsewhere, "");
    std::thread([] {
        set_thread_name("a-rather-long-thread-name");
        EXPECT_EQ(current_thread_name(), "a-rather-long-thread-name");
        char kernel_name[32] = {};
        ::pthread_getname_np(::pthread_self(), kernel_name, sizeof kernel_name);
        // Linux keeps 16 bytes with the closing NUL, so 15 characters of the name remain, while
        // current_thread_name() still has all of it.
        EXPECT_STREQ(kernel_name, "a-rather-long-t");
    }).join();
}

}  // namespace
}  // namespace quorv::logging
