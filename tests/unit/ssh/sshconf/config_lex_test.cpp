/*
 * Checks the steps that turn a configuration line into something usable: splitting it into keyword
 * and remainder, splitting the remainder into words, and mapping the keyword to an option or to a
 * class such as ignored or unknown. The cases are tables, with the input printed on failure.
 */
#include "ssh/sshconf/config_lex.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::sshconf {
namespace {

TEST(ConfigLex, SeparatorsAndQuotedKeywordsGiveTheSamePair) {
    struct Case {
        std::string_view line;
        std::optional<LexedLine> expected;
    };
    // Only one equals sign counts as separator, so "Port==22" keeps "=22". An unclosed quote takes
    // the rest of the line as keyword. A leading form feed is not skipped as blank space but stays
    // in the keyword.
    const Case cases[] = {
        {"Port 22", LexedLine{"Port", "22"}},
        {"Port=22", LexedLine{"Port", "22"}},
        {"Port = 22", LexedLine{"Port", "22"}},
        {"  Port\t22  \r", LexedLine{"Port", "22"}},
        {"\"Port\" 22", LexedLine{"Port", "22"}},
        {"Port==22", LexedLine{"Port", "=22"}},
        {"\"Po rt", LexedLine{"Po rt", ""}},
        {"=22", LexedLine{"", "22"}},
        {"Port", LexedLine{"Port", ""}},
        {"# Port 22", std::nullopt},
        {"   \t ", std::nullopt},
        {"", std::nullopt},
        {"\fPort 22", LexedLine{"\fPort", "22"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lex_config_line(c.line), c.expected) << c.line;
}

TEST(ConfigLex, WordsFollowQuotesAndBackslashes) {
    struct Case {
        std::string_view text;
        std::vector<std::string> words;
    };
    // A backslash escapes a space only outside quotes; before an ordinary character it is kept. A
    // # starts a comment only at the beginning of a word, so "a#b" stays whole.
    const Case cases[] = {
        {"22 # comment", {"22"}}, {"\"a b\"", {"a b"}},        {"a\\ b", {"a b"}},
        {"\"a\\ b\"", {"a\\ b"}}, {"'x\"y' z", {"x\"y", "z"}}, {"\"\" x", {"", "x"}},
        {"a\\\"b", {"a\"b"}},     {"a\\x", {"a\\x"}},          {"trail\\", {"trail\\"}},
        {"a#b c", {"a#b", "c"}},  {"  a\t\tb  ", {"a", "b"}},
    };
    for (const Case& c : cases) {
        auto words = split_config_args(c.text);
        ASSERT_TRUE(words.ok()) << c.text;
        EXPECT_EQ(*words, c.words) << c.text;
    }
    EXPECT_EQ(split_config_args("\"open").message(), "invalid quotes");
    EXPECT_EQ(split_config_args("a 'b").message(), "invalid quotes");
    // With false as second argument, # is plain text.
    EXPECT_EQ(split_config_args("#x", false)->front(), "#x");
}

TEST(ConfigLex, LookupKnowsAliasesAndRetiredKeywords) {
    using V = std::variant<Keyword, KeywordClass>;
    const std::pair<std::string_view, V> cases[] = {
        {"Protocol", KeywordClass::ignored},
        {"cipher", KeywordClass::deprecated},
        {"UserKnownHostsFile2", KeywordClass::deprecated},
        {"RSAAuthentication", KeywordClass::unsupported},
        {"KeepAlive", Keyword::TCPKeepAlive},
        {"IdentityFile2", Keyword::IdentityFile},
        {"ChallengeResponseAuthentication", Keyword::KbdInteractiveAuthentication},
        {"PubkeyAcceptedKeyTypes", Keyword::PubkeyAcceptedAlgorithms},
        {"HOSTNAME", Keyword::Hostname},
        {"hostname", Keyword::Hostname},
        {"Foo", KeywordClass::unknown},
        {"", KeywordClass::unknown},
    };
    // Aliases come back as the keyword they stand for, so later code sees a single spelling.
    for (const auto& [name, expected] : cases) EXPECT_EQ(lookup_config_keyword(name), expected) << name;
}

}  // namespace
}  // namespace quorv::ssh::sshconf
