// A terminal's forwards against OpenSSH's sshd: the configured forwards start with the session and
// show their notices; the escape command line adds (-L, -D, -R), lists (~#) and cancels (-KL, -KR)
// forwards while the session runs; ExitOnForwardFailure ends the start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "peers/echo.hpp"
#include "peers/process.hpp"
#include "terminal_fixture.hpp"

namespace quorv::ssh::shell::test {
namespace {

using sshconf::TcpListen;
using sshconf::TcpTarget;

// Sends `text` to 127.0.0.1:port and gives what comes back (up to its length, within 10 s).
std::string round_trip(std::uint16_t port, const std::string& text) {
    // Makes one connection per call. A refused connect gives the marker "(refused)", so a failed
    // comparison tells a closed port from an open one that sent nothing back.
    int fd = testpeers::connect_local(port);
    if (fd < 0) return "(refused)";
    std::string out;
    if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        // TCP may hand the echo back in several pieces, so reading goes on until as many bytes
        // came back as were sent. A timeout, an error or an early end leaves the loop with what
        // has arrived, and the caller's comparison then shows the partial text.
        while (out.size() < text.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) break;
            char b[256];
            ssize_t n = ::read(fd, b, sizeof b);
            if (n <= 0) break;
            out.append(b, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

// Tries up to 600 times, 50 ms apart, so a listener has about 30 s to go away after its cancel was
// answered. The first failed connect gives true; a port that still accepts at the end gives false.
bool refused(std::uint16_t port) {
    for (int i = 0; i < 600; ++i) {
        int fd = testpeers::connect_local(port);
        if (fd < 0) return true;
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class ForwardingTerminalTest : public TerminalPeerTest {
  protected:
    // The escape command line is an option of its own, switched on here on top of the fixture's
    // options. The tests add their forwards to the setup that comes back.
    TerminalSetup with_escapes() {
        auto options = channel_options();
        options.enable_escape_commandline = true;
        TerminalSetup setup;
        setup.channel = std::make_shared<const sshconf::SessionChannelOptions>(options);
        return setup;
    }
    // Types one escape command line and waits for its answer.
    bool command(Terminal& terminal, const std::string& line, const std::string& answer) {
        // The carriage return comes first because an escape character counts only at the start of
        // a line; the remote shell sees it as an empty command.
        terminal.send(typed("\r~C"));
        terminal.send(typed(line + "\r"));
        return recorder_.wait_for_text("t1", answer);
    }
    // Target of the forwards under test. Its port also serves as one that is already taken in the
    // ExitOnForwardFailure test.
    testpeers::EchoServer echo_;
};

TEST_F(ForwardingTerminalTest, ConfiguredForwardsStartWithTheSessionAndShowTheirNotices) {
    ASSERT_TRUE(connect_peer());
    const std::uint16_t port = testpeers::free_port();
    sshconf::ForwardingSettings forwarding;
    forwarding.local_forwards.push_back({TcpListen{"127.0.0.1", port}, TcpTarget{"127.0.0.1", echo_.port()}});
    auto setup = with_escapes();
    setup.forwarding = std::make_shared<const sshconf::ForwardingSettings>(forwarding);
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_text("t1", "Forwarding 127.0.0.1:" + std::to_string(port) +
                                                  " -> 127.0.0.1:" + std::to_string(echo_.port()) + "\r\n"));
    // The notice alone does not show that data flows, so text goes through the local port, the SSH
    // connection and the echo server and has to come back unchanged.
    EXPECT_EQ(round_trip(port, "configured"), "configured");
    terminal->send(typed("exit\r"));
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

TEST_F(ForwardingTerminalTest, ExitOnForwardFailureEndsTheSessionStart) {
    ASSERT_TRUE(connect_peer());
    sshconf::ForwardingSettings forwarding;
    forwarding.exit_on_forward_failure = true;
    // The echo server holds its port: the forward cannot listen there.
    forwarding.local_forwards.push_back({TcpListen{"127.0.0.1", echo_.port()}, TcpTarget{"127.0.0.1", 1}});
    // Target port 1 is never dialled, as the forward already fails when it tries to listen.
    auto setup = with_escapes();
    setup.forwarding = std::make_shared<const sshconf::ForwardingSettings>(forwarding);
    auto terminal = open_terminal(setup);
    ASSERT_FALSE(terminal);
    // Start and end of the message are checked apart, which leaves the system's own error text
    // between them free to vary.
    EXPECT_TRUE(terminal.message().starts_with("LocalForward 127.0.0.1:" + std::to_string(echo_.port()) +
                                               " -> 127.0.0.1:1: cannot listen on 127.0.0.1:"))
        << terminal.message();
    EXPECT_TRUE(terminal.message().ends_with(" (ExitOnForwardFailure)")) << terminal.message();
}

TEST_F(ForwardingTerminalTest, TheEscapeCommandLineAddsListsAndCancelsForwards) {
    ASSERT_TRUE(connect_peer());
    auto terminal = open_terminal(with_escapes());
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(terminal->pty);
    terminal->send(ready());
    const std::string echo = std::to_string(echo_.port());

    const std::uint16_t local = testpeers::free_port();
    const std::string local_text = std::to_string(local) + " -> 127.0.0.1:" + echo;
    ASSERT_TRUE(
        command(*terminal, "-L " + std::to_string(local) + ":127.0.0.1:" + echo, "Forwarding " + local_text));
    EXPECT_EQ(round_trip(local, "via -L"), "via -L");

    const std::uint16_t dynamic = testpeers::free_port();
    ASSERT_TRUE(command(*terminal, "-D 127.0.0.1:" + std::to_string(dynamic),
                        "Forwarding 127.0.0.1:" + std::to_string(dynamic) + " (SOCKS)"));

    // A fixed port: with the terminal's output flowing, the library may lose the answer that names
    // a port the server chose (port 0 is covered on a quiet connection).
    const std::uint16_t remote = testpeers::free_port();
    ASSERT_TRUE(command(*terminal, "-R " + std::to_string(remote) + ":127.0.0.1:" + echo,
                        "Remote forwarding " + std::to_string(remote) + " -> 127.0.0.1:" + echo))
        << recorder_.data_text("t1");
    // The peer sshd runs on this machine, so the port it listens on for the client can be reached
    // from the test through 127.0.0.1.
    EXPECT_EQ(round_trip(remote, "via -R"), "via -R");

    // The list numbers forwards in the order they were added: the -L forward is #1, the SOCKS one
    // #2 and the -R forward #3. The remote entry shows localhost as its bind address although none
    // was typed.
    terminal->send(typed("\r~#"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", "#1 local " + local_text));
    ASSERT_TRUE(recorder_.wait_for_text(
        "t1", "#3 remote localhost:" + std::to_string(remote) + " -> 127.0.0.1:" + echo));

    ASSERT_TRUE(command(*terminal, "-KL " + std::to_string(local),
                        "Canceled forwarding on port " + std::to_string(local)));
    // The answer to the cancel may come before the listening socket is gone, hence the repeated
    // tries in refused().
    EXPECT_TRUE(refused(local));
    ASSERT_TRUE(command(*terminal, "-KR " + std::to_string(remote),
                        "Canceled remote forwarding on port " + std::to_string(remote)));
    EXPECT_TRUE(refused(remote));
    // A second cancel of the same port finds no entry and gets an error text, which shows that the
    // first one removed the forward from the list and not just its listener.
    ASSERT_TRUE(command(*terminal, "-KR " + std::to_string(remote), "no such remote forward"));
    ASSERT_TRUE(command(*terminal, "-KL 1", "Unknown forward 1"));

    terminal->send(typed("exit\r"));
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

}  // namespace
}  // namespace quorv::ssh::shell::test
