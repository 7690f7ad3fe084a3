// The X server commands through the real dispatcher: nothing to install on this system.
#include <gtest/gtest.h>

#include "ipc/x11server/cancel_flag.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::ipc {
namespace {

// Each test calls a command by name through a test shell and checks whether it resolved and which
// JSON came back. The shell works on an application state kept in a temporary home, so a test can
// also look at the state a command has changed.
class X11ServerCommands : public ::testing::Test {
  protected:
    // The order matters: the state is created from this folder and the shell from the state, and
    // they are destroyed the other way round.
    test::TempHome home_;
    std::shared_ptr<state::AppState> state_ = state::AppState::create(home_.data_dir());
    std::shared_ptr<test::TestShell> shell_ = test::TestShell::create(state_);
};

TEST_F(X11ServerCommands, StatusSaysThereIsNoOwnServer) {
    auto status = shell_->call("x11server_status");
    EXPECT_TRUE(status.resolved);
    EXPECT_EQ(status.json, R"({"supported":false,"installed":false,"version":""})");
}

TEST_F(X11ServerCommands, InstallAndRemoveAnswerOneSentence) {
    const std::string sentence =
        "Quorv shows remote X11 programs on this computer's own X server; there is no X server to install or "
        "remove here.";
    for (const char* name : {"x11server_install", "x11server_remove"}) {
        auto answer = shell_->call(name);
        EXPECT_FALSE(answer.resolved) << name;
        EXPECT_NE(answer.json.find(sentence), std::string::npos) << answer.json;
        // The command must be known and refuse by itself, not fall through to a general answer for
        // absent ones.
        EXPECT_EQ(answer.json.find("not available in this build"), std::string::npos) << answer.json;
    }
}

TEST_F(X11ServerCommands, CancelSetsItsFlag) {
    // Checked beforehand, so the value read at the end can only come from the command.
    EXPECT_FALSE(state_->slot<x11server_cmd::X11ServerCancel>().requested.load());
    auto answer = shell_->call("x11server_cancel");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(state_->slot<x11server_cmd::X11ServerCancel>().requested.load());
}

}  // namespace
}  // namespace quorv::ipc
