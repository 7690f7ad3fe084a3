// Splitting listening addresses: wildcards and loopback, IPv6 in brackets, zone suffixes, signs
// and the limits of the port, and the texts that give nothing.
#include <gtest/gtest.h>

#include "db/detect/listen_address.hpp"

namespace quorv::db {
namespace {

struct Case {
    const char* text;
    std::optional<ListenAddress> expected;
};

TEST(ListenAddress, SplitsHostAndPort) {
    const Case cases[] = {
        {"0.0.0.0:5432", ListenAddress{"127.0.0.1", 5432}},
        {"[::]:5432", ListenAddress{"127.0.0.1", 5432}},
        {"*:6379", ListenAddress{"127.0.0.1", 6379}},
        {"localhost:3306", ListenAddress{"127.0.0.1", 3306}},
        {"127.0.0.1:1433", ListenAddress{"127.0.0.1", 1433}},
        {"[::1]:5432", ListenAddress{"127.0.0.1", 5432}},
        {":::5432", ListenAddress{"127.0.0.1", 5432}},  // a container's IPv6 wildcard
        {"[fe80::1%eth0]:22", ListenAddress{"fe80::1", 22}},
        {"127.0.0.53%lo:53", ListenAddress{"127.0.0.53", 53}},
        {"[[::1]]:7", ListenAddress{"127.0.0.1", 7}},
        {"192.168.1.10:1433", ListenAddress{"192.168.1.10", 1433}},
        {"::ffff:127.0.0.1:80", ListenAddress{"::ffff:127.0.0.1", 80}},
        {"[2001:db8::5]:3306", ListenAddress{"2001:db8::5", 3306}},
        {":5432", ListenAddress{"", 5432}},
        {"LOCALHOST:5432", ListenAddress{"LOCALHOST", 5432}},
        {"db.example:+80", ListenAddress{"db.example", 80}},
        {"h:0", ListenAddress{"h", 0}},
        {"h:65535", ListenAddress{"h", 65535}},
        {"h:000080", ListenAddress{"h", 80}},
        {"0.0.0.0:*", std::nullopt},
        {"0.0.0.0:", std::nullopt},
        {"h:65536", std::nullopt},
        {"h:99999999999999999999", std::nullopt},
        {"h:+", std::nullopt},
        {"h:-1", std::nullopt},
        {"h:++80", std::nullopt},
        {"h:80 ", std::nullopt},
        {"h:8a", std::nullopt},
        {"[::1]:", std::nullopt},
        {"5432", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing optionals covers both outcomes, and the streamed text tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(parse_listen_address(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorv::db
