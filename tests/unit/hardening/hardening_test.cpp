#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../logging/capture_sink.hpp"
#include "hardening/hardening.hpp"
#include "logging/log.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::hardening {
namespace {

TEST(ProtectProcessMemory, TurnsOffDumpingAndLogsIt) {
    auto lines = std::make_shared<test::CapturedLines>();
    auto subscriber = std::make_shared<logging::Subscriber>();
    subscriber->add_output(logging::Filter::from_value("info"), false,
                           std::make_unique<test::CaptureSink>(lines));
    logging::ScopedDefault guard(subscriber);

    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    EXPECT_TRUE(protect_process_memory().ok());
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ASSERT_EQ(lines->lines.size(), 1u);
    EXPECT_NE(
        lines->lines[0].find(" INFO quorv_lib::hardening: Process memory protected from other programs\n"),
        std::string::npos)
        << lines->lines[0];
}

constexpr uid_t kUnprivileged = 65534;

// Forks a process that drops to an unprivileged user (optionally protecting itself); a child
// of it with the same user then tries to open its memory. Returns 0 when the open succeeded,
// otherwise the errno of the refusal.
int open_memory_of_unprivileged_process(bool protect) {
    pid_t target = ::fork();
    if (target == 0) {
        if (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0) ::_exit(100);
        // Changing the user resets the flag; start from the default of an ordinary process.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (protect && !restrict_process_access().ok()) ::_exit(101);
        pid_t prober = ::fork();
        if (prober == 0) {
            std::string path = "/proc/" + std::to_string(::getppid()) + "/mem";
            int fd = ::open(path.c_str(), O_RDONLY);
            if (fd >= 0) ::_exit(0);
            ::_exit(errno);
        }
        int status = 0;
        ::waitpid(prober, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 102);
    }
    int status = 0;
    ::waitpid(target, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 103;
}

TEST(RestrictProcessAccess, OtherProcessesOfTheSameUserCannotReadTheMemory) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("needs root to switch to an unprivileged user");
    EXPECT_EQ(open_memory_of_unprivileged_process(false), 0);
    int refused = open_memory_of_unprivileged_process(true);
    EXPECT_TRUE(refused == EACCES || refused == EPERM) << "open returned " << refused;
}

}  // namespace
}  // namespace quorv::hardening
