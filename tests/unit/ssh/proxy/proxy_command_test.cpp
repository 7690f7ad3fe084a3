#include "ssh/proxy/proxy_command.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::proxy {
namespace {

std::string expand(const std::string& command, const std::string& host = "example-host",
                   std::uint16_t port = 2222, const std::string& user = "alice",
                   const std::string& original = "alias", const std::string& key_name = "keyname") {
    auto out = expand_proxy_command({command, original, key_name}, host, port, user);
    return out ? *out : "ERR " + out.message();
}

TEST(SshProxyCommandExpansion, Tokens) {
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {"nc %h %p", "nc example-host 2222"},
        {"%%h", "%h"},
        {"ssh -W %h:%p -l %r jump", "ssh -W example-host:2222 -l alice jump"},
        {"connect %n %k", "connect alias keyname"},
        {"100%%", "100%"},
        {"", ""},
        {"nc %h %p%", "ERR ProxyCommand: invalid format"},
        {"%", "ERR ProxyCommand: invalid format"},
        {"nc %x", "ERR ProxyCommand: unknown key %x"},
        {"nc %H", "ERR ProxyCommand: unknown key %H"},
        {"nc % h", "ERR ProxyCommand: unknown key % "},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(c.command), c.expected) << c.command;
}

TEST(SshProxyCommandExpansion, SpecialCharactersInValuesAreRefusedNamingTheToken) {
    EXPECT_EQ(expand("nc %h %p", "evil host"),
              "ERR ProxyCommand: the host name for %h contains a blank, which a shell treats specially; the "
              "command "
              "was not run");
    EXPECT_EQ(expand("nc %h %p", "h&reboot"),
              "ERR ProxyCommand: the host name for %h contains the character '&', which a shell treats "
              "specially; the "
              "command was not run");
    EXPECT_EQ(
        expand("nc %h %p", "h\"q"),
        "ERR ProxyCommand: the host name for %h contains the character '\"', which a shell treats specially; "
        "the command was not run");
    EXPECT_EQ(expand("ssh -l %r x", "h", 22, "bob;id"),
              "ERR ProxyCommand: the user name for %r contains the character ';', which a shell treats "
              "specially; the "
              "command was not run");
    EXPECT_EQ(
        expand("x %n", "h", 22, "u", "a\nb"),
        "ERR ProxyCommand: the original host name for %n contains a control character (0x0A), which a shell "
        "treats specially; the command was not run");
    EXPECT_EQ(expand("x %k", "h", 22, "u", "a", "$(id)"),
              "ERR ProxyCommand: the host-key name for %k contains the character '$', which a shell treats "
              "specially; the command was not run");
    // Only values that are put in are checked.
    EXPECT_EQ(expand("nc %h %p", "h", 22, "bad user"), "nc h 22");
}

}  // namespace
}  // namespace quorv::ssh::proxy
