#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/thread_name.hpp"
#include "logging/fault_hook.hpp"
#include "logging/log.hpp"
#include "logging/startup.hpp"
#include "support/temp_home.hpp"

namespace quorv::logging {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child that logs like the application does (console on stderr, file
// in <data>/logs) with the fault hook installed; returns the child's wait status.
int run_in_child(const fs::path& data, const std::function<void()>& before_hook,
                 const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        set_thread_name("main");
        install_global(build_startup_subscriber(data, LogEnvironment{std::nullopt, "1"},
                                                std::make_unique<StdioSink>(stderr)));
        before_hook();
        install_fault_hook();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void on_thread(const char* name, const std::function<void()>& fault) {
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
    int signal;
};

class FaultHook : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultHook, WritesOneErrorRecordAndDiesTheSameWay) {
    const auto& c = GetParam();
    quorv::test::TempHome home;
    int status = run_in_child(
        home.data_dir(), [] {}, c.fault);

    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#if !defined(__SANITIZE_ADDRESS__)
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
#endif
    std::string log = quorv::test::read_file(home.data_dir() / "logs" / kLogFileName);
    const std::string prefix = "Z ERROR quorv_lib: ";
    auto at = log.find(prefix + "Panic on thread");
    ASSERT_NE(at, std::string::npos) << log;
    std::string message = log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
    EXPECT_TRUE(message.starts_with(c.record)) << message;
    if (!c.location.empty()) {
        auto loc = message.rfind(c.location);
        ASSERT_NE(loc, std::string::npos) << message;
        auto rest = message.substr(loc + c.location.size());  // line:column
        EXPECT_EQ(rest.find_first_not_of("0123456789:"), std::string::npos) << message;
        EXPECT_EQ(std::count(rest.begin(), rest.end(), ':'), 1) << message;
    }
    EXPECT_EQ(log.find("Panic on thread", at + prefix.size() + 1), std::string::npos)
        << "more than one record: " << log;
}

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

TEST(ThreadName, KeptPerThreadInFull) {
    std::string seen_elsewhere = "not run";
    std::thread([&] { seen_elsewhere = std::string(current_thread_name()); }).join();
    EXPECT_EQ(seen_elsewhere, "");
    std::thread([] {
        set_thread_name("a-rather-long-thread-name");
        EXPECT_EQ(current_thread_name(), "a-rather-long-thread-name");
        char kernel_name[32] = {};
        ::pthread_getname_np(::pthread_self(), kernel_name, sizeof kernel_name);
        EXPECT_STREQ(kernel_name, "a-rather-long-t");
    }).join();
}

}  // namespace
}  // namespace quorv::logging
