#include "ssh/proxy/shell_safe.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::proxy {
namespace {

TEST(SshShellSafe, PlainHostAndUserNamesPass) {
    for (const char* value :
         {"example.org", "host-1.internal", "192.0.2.1", "2001:db8::1", "alice", "first.last@example.org",
          "svc_backup", "ünïcode-host", "a=b", "", "50%", "x+y/z,w"}) {
        EXPECT_EQ(shell_unsafe_reason(value), std::nullopt) << value;
    }
}

TEST(SshShellSafe, ShellSpecialCharactersAndControlsAreRefused) {
    struct Case {
        std::string value;
        const char* reason;
    };
    const Case cases[] = {
        {"a b", "a blank"},
        {"a\tb", "a control character (0x09)"},
        {"a\nb", "a control character (0x0A)"},
        {std::string("a\0b", 3), "a control character (0x00)"},
        {"a\x7f", "a control character (0x7F)"},
        {"h;reboot", "the character ';'"},
        {"h&", "the character '&'"},
        {"h|x", "the character '|'"},
        {"$(id)", "the character '$'"},
        {"`id`", "the character '`'"},
        {"h>f", "the character '>'"},
        {"h<f", "the character '<'"},
        {"'q'", "the character '''"},
        {"\"q\"", "the character '\"'"},
        {"a\\b", "the character '\\'"},
        {"*", "the character '*'"},
        {"h?", "the character '?'"},
        {"[a]b", "the character '['"},
        {"[::1]", "the character '['"},  // a glob pattern to the shell
        {"#c", "the character '#'"},
        {"~root", "the character '~'"},
        {"{a,b}", "the character '{'"},
        {"!1", "the character '!'"},
        {"(x)", "the character '('"},
        {"-oProxyCommand=x", "a leading '-'"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_unsafe_reason(c.value), c.reason) << c.value;
}

}  // namespace
}  // namespace quorv::ssh::proxy
