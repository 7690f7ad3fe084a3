// The login-shell command, LocalCommand text and the session's ChannelTimeout choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/shellio/session_text.hpp"

namespace quorv::ssh::shellio {
namespace {

using namespace std::chrono_literals;

// A blank or missing shell gives no command, one word gets " -l" added, and several words go
// through as they are. "  zsh  " is trimmed to one word and becomes "exec zsh -l"; " a  b " holds
// two words, so it gets no "-l" and keeps its inner double blank.
TEST(LoginShellCommand, OneWordGetsDashL) {
    struct Case {
        std::optional<std::string_view> shell;
        std::optional<std::string> command;
    };
    // Trimming and word splitting have to know Unicode blanks as well as ASCII ones. The bytes e3
    // 80 80 are an ideographic space, which is cut from the front of "zsh" here.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"\xc2\xa0\xe2\x80\x83", std::nullopt},  // no-break and em spaces only
        {"bash", "exec bash -l"},
        {"  zsh  ", "exec zsh -l"},
        {"\xe3\x80\x80zsh\xc2\xa0", "exec zsh -l"},
        {"bash --norc", "exec bash --norc"},
        {"/usr/bin/fish -i", "exec /usr/bin/fish -i"},
        {"fish\xe2\x80\x83-i", "exec fish\xe2\x80\x83-i"},  // an em space separates words too
        {" a  b ", "exec a  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(login_shell_command(c.shell), c.command) << c.shell.value_or("(none)");
}

// A line feed gets a carriage return unless one already stands directly before it, so text that is
// already converted stays the same. In "a\nb\r\nc" the first break grows and the second does not.
TEST(LocalCommandText, OneCarriageReturnBeforeEachLineFeed) {
    struct Case {
        std::string_view in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},       {"a\nb\r\nc", "a\r\nb\r\nc"}, {"\n\n", "\r\n\r\n"},   {"\r\n\r\n", "\r\n\r\n"},
        {"a\r", "a\r"}, {"a\r\rb", "a\r\rb"},         {"x\r\r\n", "x\r\r\n"},  // a CR that does not end the
                                                                               // line stays
    };
    for (const auto& c : cases) EXPECT_EQ(local_command_text(c.in), c.out) << c.in;
}

// List order decides, not how exact a pattern is: "sess*" with 10 stands before "session" with 20,
// so the answer is 10s.
TEST(SessionTimeout, FirstGlobalOrSessionEntry) {
    using sshconf::ChannelTimeout;
    // Seconds are a double so that a case can ask for a fraction; 1.5 has to arrive as 1500ms and
    // not be cut to a whole second.
    const auto t = [](std::string type, double seconds) {
        return ChannelTimeout{std::move(type), std::chrono::duration<double>(seconds)};
    };
    struct Case {
        std::vector<ChannelTimeout> list;
        std::optional<std::chrono::nanoseconds> timeout;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{t("x11-connection", 60), t("session", 300)}, 300s},
        {{t("*", 30)}, 30s},
        {{t("sess*", 10), t("session", 20)}, 10s},
        {{t("s?ssion", 11)}, 11s},
        {{t("global", 5), t("session", 20)}, 5s},
        {{t("globa?", 5)}, std::nullopt},   // "global" only exactly
        {{t("Session", 5)}, std::nullopt},  // case matters
        {{t("direct-tcpip", 5), t("forwarded-tcpip", 6)}, std::nullopt},
        {{t("session", 1.5)}, 1500ms},
    };
    for (const auto& c : cases) EXPECT_EQ(session_timeout(c.list), c.timeout);
}

TEST(SessionTimeout, Notice) {
    EXPECT_EQ(channel_timeout_notice(30s), "\r\nClosed after 30s without activity (ChannelTimeout).\r\n");
    // The notice shows whole seconds and cuts the rest: 1500ms reads 1s, where rounding would give
    // 2s.
    EXPECT_EQ(channel_timeout_notice(1500ms), "\r\nClosed after 1s without activity (ChannelTimeout).\r\n");
}

}  // namespace
}  // namespace quorv::ssh::shellio
