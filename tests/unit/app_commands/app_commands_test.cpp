// The shell's inline commands through the real dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "prompts/prompts.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::ipc {
namespace {

// Each test gets its own home and application state. The prompts, however, belong to the process
// and are shared by the tests, so prompt ids and cached passphrases can outlast a single test.
class AppCommands : public ::testing::Test {
  protected:
    test::TempHome home_;
    std::shared_ptr<test::TestShell> shell_ =
        test::TestShell::create(state::AppState::create(home_.data_dir()));
};

// Without a window host there is no tray: keeping Quorv there is refused with a sentence, and
// switching it off is always taken.
TEST_F(AppCommands, CloseToTrayIsRefusedWithoutATrayAndAMissingArgumentChangesNothing) {
    EXPECT_EQ(shell_->call("get_close_to_tray").json, "false");
    auto refused = shell_->call("set_close_to_tray", R"({"enabled":true})");
    EXPECT_FALSE(refused.resolved);
    EXPECT_NE(refused.json.find("This desktop shows no system tray"), std::string::npos) << refused.json;
    EXPECT_EQ(shell_->call("get_close_to_tray").json, "false");
    // Switching off needs no tray, so it is accepted even where switching on was refused.
    EXPECT_TRUE(shell_->call("set_close_to_tray", R"({"enabled":false})").resolved);
    // The argument has no default: leaving out `enabled` is an error and is not read as false.
    auto missing = shell_->call("set_close_to_tray", "{}");
    EXPECT_FALSE(missing.resolved);
    EXPECT_NE(missing.json.find("invalid args `enabled` for command `set_close_to_tray`"), std::string::npos);
    EXPECT_EQ(shell_->call("get_close_to_tray").json, "false");
}

// The page's preferences: kept whole for every page of the home, refused when they are not a JSON
// object or too large (the stored copy then stays), and a damaged file reads as none.
TEST_F(AppCommands, PagePreferencesAreKeptWholeAndBadTextIsRefused) {
    EXPECT_EQ(shell_->call("ui_settings_get").json, "null");
    ASSERT_TRUE(shell_->call("ui_settings_set", R"({"text":"{\"theme\":\"light\"}","savedAt":1700000000000})")
                    .resolved);
    // The text comes back character for character, while the time is written as a floating-point
    // number, hence the `.0`.
    EXPECT_EQ(shell_->call("ui_settings_get").json,
              R"({"text":"{\"theme\":\"light\"}","savedAt":1700000000000.0})");

    // This is a well-formed object with a string of 600 * 1024 = 614400 letters, so its size is
    // the only reason to refuse it.
    const std::string big = R"({"text":"{\"x\":\")" + std::string(600 * 1024, 'a') + R"(\"}","savedAt":1})";
    // Three different reasons for the same refusal: valid JSON that is an array, an object cut off
    // in the middle, and a text that is too large.
    for (const std::string& bad : {std::string(R"({"text":"[1,2]","savedAt":2})"),
                                   std::string(R"({"text":"{\"theme\":","savedAt":2})"), big}) {
        auto refused = shell_->call("ui_settings_set", bad);
        EXPECT_FALSE(refused.resolved) << bad.substr(0, 40);
        EXPECT_NE(refused.json.find("nothing was saved"), std::string::npos) << refused.json.substr(0, 200);
    }
    // The light theme stored before the three refusals must still be there.
    EXPECT_NE(shell_->call("ui_settings_get").json.find("light"), std::string::npos);

    // Writes a cut-off file past the command, as the command itself would refuse such a text.
    // Reading it gives null instead of an error.
    std::ofstream(home_.data_dir() / "ui-settings.json", std::ios::trunc) << R"({"text":"{\"theme)";
    EXPECT_EQ(shell_->call("ui_settings_get").json, "null");
}

TEST_F(AppCommands, AnswersReachTheirQuestionOnceAndKeysAreExact) {
    auto& prompts = prompts::process_prompts();
    std::vector<bool> decisions;
    // A callback that receives no value counts as false here, so the list would show it as an
    // extra entry.
    prompts.mcp_confirmations.open("m1",
                                   [&](std::optional<bool> d) { decisions.push_back(d.value_or(false)); });
    // The camel-case key is refused before the question is touched, so the same question can still
    // be answered on the next line.
    EXPECT_FALSE(shell_->call("mcp_confirm_response", R"({"promptId":"m1","approved":true})").resolved);
    EXPECT_TRUE(shell_->call("mcp_confirm_response", R"({"prompt_id":"m1","approved":true})").resolved);
    // A second answer resolves too but no longer reaches the callback: the list holds the one true
    // and no false.
    EXPECT_TRUE(shell_->call("mcp_confirm_response", R"({"prompt_id":"m1","approved":false})").resolved);
    EXPECT_EQ(decisions, std::vector<bool>{true});

    // This command wants the key the other way round from the one above: `promptId` is taken and
    // `prompt_id` is refused. An id that was never opened is still answered without an error.
    EXPECT_FALSE(shell_->call("ssh_hostkey_response", R"({"prompt_id":"h","accept":true})").resolved);
    EXPECT_TRUE(shell_->call("ssh_hostkey_response", R"({"promptId":"never","accept":true})").resolved);

    bool cancelled_by_user = false;
    // Two levels are told apart: an outer value with nothing inside means the user cancelled,
    // while no outer value at all means the question ended without an answer. Sending only the id
    // must give the first.
    prompts.auth.open("a1", [&](std::optional<prompts::AuthAnswers> a) { cancelled_by_user = a && !*a; });
    EXPECT_TRUE(shell_->call("ssh_auth_prompt_response", R"({"promptId":"a1"})").resolved);
    EXPECT_TRUE(cancelled_by_user);
}

TEST_F(AppCommands, ASecondPassphraseAnswerIsRejected) {
    std::string got;
    // The passphrase can be read only inside open_with, so the callback copies the bytes out there
    // for the comparison below.
    prompts::process_prompts().passphrases.open("p1", [&](std::optional<prompts::SharedPassphrase> a) {
        if (a && *a)
            (*a)->value.open_with([&](std::span<const std::uint8_t> b) { got.assign(b.begin(), b.end()); });
    });
    EXPECT_TRUE(
        shell_->call("pwmanager_passphrase_response", R"({"promptId":"p1","passphrase":"s3cret"})").resolved);
    EXPECT_EQ(got, "s3cret");
    // Unlike the confirmation above, a late passphrase is an error, so the page learns that what
    // was typed went nowhere.
    auto again = shell_->call("pwmanager_passphrase_response", R"({"promptId":"p1","passphrase":"x"})");
    EXPECT_FALSE(again.resolved);
    EXPECT_EQ(again.json, "\"This passphrase question is no longer open.\"");
}

// Both commands must clear the memory by themselves; the cache is filled again for each one.
TEST_F(AppCommands, ForgetAndQuitEmptyThePassphraseCache) {
    for (const char* command : {"pwmanager_forget_passphrase", "quit_app"}) {
        auto& memory = prompts::process_prompts().passphrase_memory;
        std::string typed = "kept";
        auto kept = prompts::protect_entered_passphrase(typed);
        ASSERT_TRUE(kept.ok());
        // Stored under the current generation and for 60 seconds, far longer than the test runs,
        // so an entry that is gone was removed by the command and did not expire.
        memory.keep(1, std::make_shared<const prompts::EnteredPassphrase>(std::move(*kept)),
                    memory.generation(), std::chrono::seconds(60));
        EXPECT_EQ(memory.size(), 1u);
        EXPECT_TRUE(shell_->call(command).resolved) << command;
        EXPECT_EQ(memory.size(), 0u) << command;
    }
}

TEST_F(AppCommands, SmallCommandsAnswer) {
    EXPECT_EQ(shell_->call("play_notification_sound", R"({"volume":0.5})").json, "null");
    EXPECT_FALSE(shell_->call("play_notification_sound", R"({"volume":"loud"})").resolved);
    auto dir = shell_->call("session_log_default_dir");
    EXPECT_TRUE(dir.resolved);
    EXPECT_NE(dir.json.find("logs"), std::string::npos) << dir.json;  // no Documents folder in the test home
    EXPECT_FALSE(shell_->call("report_reveal").resolved);             // no report written yet
}

}  // namespace
}  // namespace quorv::ipc
