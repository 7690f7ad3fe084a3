// Prepared recipe commands typed into real shells: bash reading its standard input, and an
// interactive bash on a pseudo-terminal (line editing, the terminal's line discipline). Every
// value arrives as written (its digest matches) and none stays set in the shell afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "typed_cases.hpp"

namespace quorv::recipe {
namespace {

using namespace std::chrono_literals;

// Environment for every shell here: explicit, with no startup files.
char* const kEnv[] = {const_cast<char*>("PATH=/usr/bin:/bin"),
                      const_cast<char*>("HOME=/nonexistent"),
                      const_cast<char*>("TERM=dumb"),
                      const_cast<char*>("PS1=$ "),
                      const_cast<char*>("PS2=> "),
                      nullptr};

bool complete(const std::string& out) {
    return testing::typed_output_complete(out);
}

std::size_t count(const std::string& out, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
}

// Reads `fd` until `done` or the limit, or until the other end is gone.
std::string read_until(int fd, bool (*done)(const std::string&), std::chrono::seconds limit) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done(out) && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

TEST(TypedRecipe, BashOnItsStandardInput) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        char* const argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"),
                              const_cast<char*>("--noprofile"), nullptr};
        ::execve("/bin/bash", argv, kEnv);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    write_all(in[1], testing::typed_input());
    ::close(in[1]);
    const std::string got = read_until(out[0], complete, 60s);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(complete(got)) << got;
    EXPECT_EQ(count(got, "left:unset"), testing::typed_cases().size()) << got;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
}

TEST(TypedRecipe, InteractiveBashOnAPseudoTerminal) {
    int master = -1;
    winsize size{24, 200, 0, 0};
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"),
                              const_cast<char*>("--noprofile"), const_cast<char*>("-i"), nullptr};
        ::execve("/bin/bash", argv, kEnv);
        ::_exit(127);
    }
    // Typed as a page would type it: the whole text at once, line feeds as they are.
    write_all(master, testing::typed_input());
    const std::string got = read_until(master, complete, 60s);
    write_all(master, "exit\n");
    (void)read_until(
        master, [](const std::string&) { return false; }, 5s);
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(complete(got)) << got;
    EXPECT_EQ(count(got, "left:unset"), testing::typed_cases().size()) << got;
}

}  // namespace
}  // namespace quorv::recipe
