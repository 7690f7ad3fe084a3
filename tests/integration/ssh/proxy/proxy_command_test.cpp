// ProxyCommand children: "nc %h %p" to an echo server, the process group killed when the transport
// is dropped, values with shell metacharacters and ProxyUseFdpass refused before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.hpp"
#include "peers.hpp"

namespace quorv::ssh::test {
namespace {

namespace fs = std::filesystem;

// Polls every 10 ms, and looks at least once even with a limit of zero. It suits processes that
// are not children of this one, whose end can't be waited for directly.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ProxyCommandTest : public TransportTest {
  protected:
    // The host can be replaced to bring odd values in, while the port stays that of `target_`; %h
    // and %p in `command` are filled from these two.
    proxy::TransportRequest through(std::string command, std::string host = "127.0.0.1") {
        auto request = to(std::move(host), target_.port());
        request.proxy_command = proxy::ProxyCommandSetting{std::move(command), "origin", "keyname"};
        return request;
    }

    TcpPeer target_{echo_handler("SSH-2.0-Target\r\n")};
    TempDir dir_;
};

TEST_F(ProxyCommandTest, NetcatToTheServerAndTheChildEndsWithTheTransport) {
    auto opened = open(through("nc %h %p"));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened->path, proxy::TransportPath::proxy_command);
    ASSERT_TRUE(opened->child_pid);
    // Copied out, because the assignment further down destroys the opened transport that holds it.
    const pid_t pid = *opened->child_pid;
    EXPECT_EQ(log_lines(), std::vector<std::string>{"SSH connecting through ProxyCommand: nc 127.0.0.1 " +
                                                    std::to_string(target_.port())});
    EXPECT_EQ(read_through(opened->transport, 16), "SSH-2.0-Target\r\n");
    EXPECT_EQ(echo_through(opened->transport, "hello over a socket pair"), "hello over a socket pair");
    EXPECT_TRUE(process_alive(pid));

    opened = Result<proxy::OpenedTransport>(make_error("dropped"));
    EXPECT_FALSE(process_alive(pid));  // killed and reaped by the time the drop returns
}

TEST_F(ProxyCommandTest, TheWholeProcessGroupIsKilled) {
    const std::string marker = dir_.path() + "/sleeper";
    // The shell leaves `sleep` in the background, writes its pid to the marker and then becomes
    // nc. exec keeps the shell's pid, so nc and `sleep` are two processes of one group.
    auto opened = open(through("sleep 300 & echo $! > " + marker + "; exec nc %h %p"));
    ASSERT_TRUE(opened) << opened.message();
    // nc starts after the marker is written, so once the banner has arrived the pid can be read
    // without waiting.
    ASSERT_EQ(read_through(opened->transport, 16), "SSH-2.0-Target\r\n");
    pid_t sleeper = 0;
    std::ifstream(marker) >> sleeper;
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(process_alive(sleeper));
    const pid_t shell = *opened->child_pid;

    opened = Result<proxy::OpenedTransport>(make_error("dropped"));
    EXPECT_FALSE(process_alive(shell));
    // `sleep` is not this process's child, so the drop can't reap it and its end may show a moment
    // later.
    EXPECT_TRUE(gone_within(sleeper, 2s));  // the shell's own child, in the same group
}

TEST_F(ProxyCommandTest, ValuesWithShellMetacharactersStartNothing) {
    const std::string marker = dir_.path() + "/ran";
    const auto before = child_pids();
    struct Case {
        std::string host, error;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1;touch " + marker, "the character ';'"},
        {"$(touch " + marker + ")", "the character '$'"},
        {"`touch " + marker + "`", "the character '`'"},
        {"127.0.0.1\ntouch " + marker, "a control character (0x0A)"},
        {"127.0.0.1 -c", "a blank"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(open(through("nc %h %p", c.host))),
                  "Connection failed: ProxyCommand: the host name for %h contains " + c.error +
                      ", which a shell treats specially; the command was not run");
    }
    // %r stands after a '#', where the shell would ignore it, and the value is refused all the
    // same: the check doesn't depend on where in the command it lands.
    auto by_user = through("nc %h %p # %r");
    by_user.user = "bob|touch " + marker;
    EXPECT_EQ(error_of(open(by_user)),
              "Connection failed: ProxyCommand: the user name for %r contains the character "
              "'|', which a shell treats specially; the command was not run");
    // The marker can only tell that `touch` did not run; the unchanged list of children also rules
    // out a shell or an nc left running.
    EXPECT_EQ(child_pids(), before);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(target_.accepted(), 0);
}

TEST_F(ProxyCommandTest, ExpansionErrorsAreTheTextItself) {
    EXPECT_EQ(error_of(open(through("nc %h %x"))), "Connection failed: ProxyCommand: unknown key %x");
    EXPECT_EQ(error_of(open(through("nc %h %"))), "Connection failed: ProxyCommand: invalid format");
}

TEST_F(ProxyCommandTest, ProxyUseFdpassIsRefusedAfterTheInfoLine) {
    const auto before = child_pids();
    auto request = through("nc %h %p");
    request.proxy_use_fdpass = true;
    // Both the log line and the error carry the command with %h and %p filled in, so expansion
    // comes before this refusal. A refused value, by contrast, leaves no log line.
    const std::string command = "nc 127.0.0.1 " + std::to_string(target_.port());
    EXPECT_EQ(
        error_of(open(request)),
        "Connection failed: ProxyCommand: ProxyUseFdpass is not supported on Linux: Quorv keeps the command "
        "running and talks to it over a socket pair, so remove ProxyUseFdpass to use this ProxyCommand (\"" +
            command + "\")");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"SSH connecting through ProxyCommand: " + command});
    EXPECT_EQ(child_pids(), before);
    EXPECT_EQ(target_.accepted(), 0);
}

TEST_F(ProxyCommandTest, ACommandThatEndsAtOnceGivesAnEndedStream) {
    // A command that is soon over is no error of opening: its output, and then its end, are read
    // from the descriptor like those of any stream.
    auto opened = open(through("printf 'bye'"));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(read_to_end(opened->transport.fd.get()), "bye");
}

}  // namespace
}  // namespace quorv::ssh::test
