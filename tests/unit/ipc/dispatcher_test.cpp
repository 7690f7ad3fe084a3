#include <gtest/gtest.h>

#include <chrono>

#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;

class Dispatcher : public testing::Test {
protected:
    test::TempHome home;
    std::shared_ptr<test::TestShell> shell = test::TestShell::create(state::AppState::create(home.data_dir()));
};

TEST_F(Dispatcher, UnknownNamesAreReleasedUnanswered) {
    for (const char* name : {"", "plugin:dialog|message", "Quit_app", "vault_loc"}) {
        auto out = shell->invoke(name);
        EXPECT_FALSE(out.found) << name;
        // The call was released: its responder is gone without an answer.
        EXPECT_THROW(out.answer.get(), std::future_error) << name;
    }
}

TEST_F(Dispatcher, CommandsOfUnbuiltAreasRejectWithOneSentence) {
    auto answer = shell->call("rdp_connect");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"`rdp_connect` is not available in this build yet.\"");
}

TEST_F(Dispatcher, TaskCommandsAnswerLaterAndEachCallOnce) {
    std::vector<std::future<test::Answer>> answers;
    for (int i = 0; i < 64; ++i) {
        auto out = shell->invoke("rdp_ack");
        ASSERT_TRUE(out.found);
        answers.push_back(std::move(out.answer));
    }
    for (auto& a : answers) {
        ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
        (void)a.get();  // exactly one answer: a second would have broken the promise
    }
}

}  // namespace
}  // namespace quorv
