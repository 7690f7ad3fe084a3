// A prepared recipe command typed into the login shell of a real sshd through the SSH terminal:
// every value arrives as written and none stays set in the remote shell afterwards.
#include <gtest/gtest.h>

#include "../../recipe/typed_cases.hpp"
#include "terminal_fixture.hpp"

namespace quorv::ssh::shell::test {
namespace {

class RecipeTypedTest : public TerminalPeerTest {};

TEST_F(RecipeTypedTest, PreparedCommandInTheRemoteShell) {
    ASSERT_TRUE(connect_peer());
    TerminalSetup setup;
    setup.cols = 200;
    auto terminal = open_terminal(setup);
    ASSERT_TRUE(terminal) << terminal.message();
    ASSERT_TRUE(terminal->pty);
    terminal->send(ready());
    terminal->send(typed(recipe::testing::typed_input()));
    EXPECT_TRUE(recorder_.wait_for(
        [](const std::vector<Recorded>& events) {
            // The recorder's lock is held here: the text is put together from the events given.
            std::string text;
            for (const Recorded& e : events)
                if (e.event == "ssh-data-t1") text += e.payload;
            return recipe::testing::typed_output_complete(text);
        },
        std::chrono::seconds(60)))
        << recorder_.data_text("t1");
    terminal->send(typed("exit\r"));
    ASSERT_TRUE(recorder_.wait_for_exit("t1"));
}

}  // namespace
}  // namespace quorv::ssh::shell::test
