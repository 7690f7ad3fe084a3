// Remote shell words: what the remote shell would see is exactly the text given.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ssh/base/shell_quote.hpp"

namespace quorv::ssh {
namespace {

// Between apostrophes a POSIX shell takes everything literally except the apostrophe itself. That
// one is written as '\'': close the quotes, add an escaped apostrophe, open them again, so "it's"
// becomes 'it'\''s'. An empty text becomes '', since without quotes the argument would vanish.
TEST(ShellQuoteTest, WordsComeBackBetweenApostrophes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const std::vector<Case> cases{
        {"", "''"},
        {"a b$HOME`id`*", "'a b$HOME`id`*'"},
        {"'", "''\\'''"},
        {"it's", "'it'\\''s'"},
        {"line\nfeed \xC3\xA9t\xC3\xA9", "'line\nfeed \xC3\xA9t\xC3\xA9'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_single_quote(c.text), c.quoted) << c.text;
}

TEST(ShellQuoteTest, AShellReadsTheQuotedWordAsTheTextItself) {
    for (const std::string text : {"it's a \"file\" $(rm -rf x) `id` *;|&", "''", "\\'\\"}) {
        // A real shell undoes the quoting here, and printf %s adds no newline, so the output can
        // be compared byte for byte.
        const std::string command = "printf %s " + shell_single_quote(text);
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(out, text);
    }
}

// Unlike shell_single_quote, shell_quote leaves a word bare when the shell would read it
// unchanged. "~root", "a*" and "$HOME" are quoted because the shell could expand them, and bytes
// outside ASCII are quoted as well.
TEST(ShellQuoteTest, PlainWordsStayAsTheyAreAndOthersAreQuoted) {
    struct Case {
        std::string word;
        std::string quoted;
    };
    const std::vector<Case> cases{
        {"/run/user/1000/podman/podman.sock", "/run/user/1000/podman/podman.sock"},
        {"a=b,c@d:e%f+g_h", "a=b,c@d:e%f+g_h"},
        {"web-1.2", "web-1.2"},
        {"my app", "'my app'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"~root", "'~root'"},
        {"a*", "'a*'"},
        {"$HOME", "'$HOME'"},
        {"\xC3\xA9", "'\xC3\xA9'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_quote(c.word), c.quoted) << c.word;

    for (const std::string word : {"a=b,c@d:e%f+g_h", "it's a ~*?[x]", "", "-n"}) {
        // printf repeats its format for each further argument, so a word that the shell split in
        // two would show as two bracketed pieces. "-n" comes after the format and is printed as
        // text.
        const std::string command = "PATH=/usr/bin:/bin; printf '[%s]' " + shell_quote(word);
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(out, "[" + word + "]");
    }
}

}  // namespace
}  // namespace quorv::ssh
