// Shell integration in the remote login shells: the line is typed once the login output is quiet,
// its marker never reaches the terminal, and the shell has its colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ssh/shellio/shell_init.hpp"
#include "terminal_fixture.hpp"

namespace quorv::ssh::shell::test {
namespace {

// zsh asks a new user to set it up unless a start-up file exists.
void give_zsh_a_startup_file(const std::string& user) {
    const std::filesystem::path zshrc = std::filesystem::path("/home") / user / ".zshrc";
    if (!std::filesystem::exists(zshrc.parent_path()) || std::filesystem::exists(zshrc)) return;
    std::ofstream(zshrc) << "# created by the Quorv terminal tests\n";
}

class ShellIntegrationTest : public TerminalPeerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShellIntegrationTest, TheMarkerIsHiddenAndColoursAreSet) {
    ASSERT_TRUE(connect_peer());
    give_zsh_a_startup_file(sshd_->user());
    TerminalSetup setup;
    setup.shell = GetParam();
    setup.inject_colors = true;
    setup.show_login_message = true;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(terminal->pty);
    terminal->send(ready());
    // The line ends with a screen clear just before its marker.
    ASSERT_TRUE(recorder_.wait_for_text("t1", "\x1b[H\x1b[2J", 30s)) << recorder_.data_text("t1");
    std::this_thread::sleep_for(500ms);
    terminal->send(typed("echo \"C=$COLORTERM\"\r"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", "C=truecolor", 30s)) << recorder_.data_text("t1");
    const std::string shown = recorder_.data_text("t1");
    EXPECT_EQ(shown.find(shellio::kShellInitMarker), std::string::npos);
    if (GetParam() == "bash") {
        EXPECT_NE(shown.find("\x1b[01;32m"), std::string::npos) << "a green prompt";
    }
    terminal->send(typed("exit\r"));
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationTest,
                         ::testing::Values("bash", "dash", "zsh", "fish", "mksh", "busybox sh"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (auto& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// Without the login message the line is typed at the session start, before any output is read.
TEST_F(ShellIntegrationTest, TheLineIsTypedAtOnceWithoutTheLoginMessage) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.inject_colors = true;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_text("t1", std::string(shellio::kShellInitMarker), 30s));
    terminal->send(typed("echo \"C=$COLORTERM\"\r"));
    ASSERT_TRUE(recorder_.wait_for_text("t1", "C=truecolor", 30s));
}

// RemoteCommand: no line even with a terminal.
TEST_F(ShellIntegrationTest, NoLineForARemoteCommand) {
    ASSERT_TRUE(connect_peer());
    auto options = channel_options();
    options.remote_command = "echo \"C=${COLORTERM:-unset}\"; sleep 1";
    options.request_tty = sshconf::RequestTty::force;
    TerminalSetup setup;
    setup.channel = std::make_shared<const sshconf::SessionChannelOptions>(options);
    setup.inject_colors = true;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    terminal->send(ready());
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
    EXPECT_EQ(recorder_.data_text("t1").find("quorv-init"), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::shell::test
