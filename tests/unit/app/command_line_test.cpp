// Questions on the command line that are answered without starting the application.
#include <gtest/gtest.h>

#include "app/command_line.hpp"
#include "update/update_check.hpp"

namespace quorv::app {
namespace {

// An answer means the program prints it and does not start; no answer means it goes on starting.
TEST(CommandLine, HelpAndVersionAreAnsweredOthersStart) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> answer;
    };
    const std::string version = "quorv " + std::string(update::kRunningVersion) + "\n";
    // Other options do not hide a question: `--headless --version` still gives the version. With
    // `--version --help`, one answer is given, the version, not both texts.
    const Case cases[] = {
        {{"quorv"}, std::nullopt},
        {{"quorv", "--headless"}, std::nullopt},
        {{"quorv", "--help"}, help_text()},
        {{"quorv", "-h"}, help_text()},
        {{"quorv", "--headless", "--version"}, version},
        {{"quorv", "--version", "--help"}, version},
        // The program's own path is not an argument.
        {{"--help"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Joined only to label a failure, since a case is otherwise known just by its list of
        // arguments.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(command_line_answer(c.args), c.answer) << joined;
    }
}

// Checks that each option is mentioned, not how the text is worded, so the help can be rephrased
// freely.
TEST(CommandLine, TheHelpNamesEveryOption) {
    const std::string help = help_text();
    for (const char* option : {"--headless", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace quorv::app
