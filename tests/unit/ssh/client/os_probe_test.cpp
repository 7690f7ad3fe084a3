// What ssh_detect_os makes of the probes' output.
#include <gtest/gtest.h>

#include "ssh/client/os_probe.hpp"

namespace quorv::ssh::client {
namespace {

TEST(OsProbe, TheIdLineOfOsRelease) {
    struct Case {
        std::string text;
        std::optional<std::string> os;
    };
    // The first line that starts with "ID=" and still has a value once spaces and double quotes
    // are stripped wins, in lower case: in the fourth text the empty ID is passed over, "  Fedora
    // " gives "fedora", and "later" is not reached. Apostrophes stay, and an indented line does
    // not count.
    const std::vector<Case> cases = {
        {"NAME=\"Ubuntu\"\nID=\"Ubuntu\"\nID_LIKE=debian\n", "ubuntu"},
        {"ID_LIKE=debian\n", std::nullopt},
        {"ID=\nID=debian\n", "debian"},
        {"ID=\"\"\nID=  Fedora \r\nID=later\n", "fedora"},
        {"ID='alpine'\n", "'alpine'"},
        {"ID=\"\"arch\"\"", "arch"},
        {"  ID=indented\n", std::nullopt},
        {"ID=\r\nID=Ünïx\r\n", "ünïx"},
        {"", std::nullopt},
        {"ID", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(os_from_release(c.text), c.os);
    }
}

TEST(OsProbe, TheUnameFallback) {
    EXPECT_EQ(os_from_uname("Darwin\n"), "darwin");
    EXPECT_EQ(os_from_uname("  FreeBSD \r\n"), "freebsd");
    // Blank output gives no system at all, not an empty name.
    EXPECT_EQ(os_from_uname(" \n"), std::nullopt);
    EXPECT_EQ(os_from_uname(""), std::nullopt);
}

}  // namespace
}  // namespace quorv::ssh::client
