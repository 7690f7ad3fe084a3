// Forward arguments as OpenSSH writes them: fields, brackets, escapes, socket paths, ports
// by number or service name, and the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/sshconf/forward_spec.hpp"

namespace quorv::ssh::sshconf {
namespace {

// One argument with the two switches of the parser. An empty spec means that the parser must
// refuse the text.
struct Case {
    std::string text;
    bool dynamic = false;
    bool remote = false;
    std::optional<Forward> spec;
};

// Shortens the common case of a TCP listener with a TCP target. Here nullopt as bind means that no
// address was written, while an empty string means that the field was there but empty:
// "8080:db:22" gives the first and ":8080:db:22" the second.
Forward tcp(std::optional<std::string> bind, std::uint16_t port, std::string host, std::uint16_t host_port) {
    return {TcpListen{std::move(bind), port}, TcpTarget{std::move(host), host_port}};
}

TEST(ForwardSpecTest, ParsesAsOpenSshDoes) {
    const std::optional<Forward> invalid;
    // The same text can be good or bad depending on the switches. "0:db:5432" is refused for a
    // local forward but accepted with remote set, and port 0 as a target is refused. A lone "8080"
    // lacks a target unless dynamic is set. One colon at the end is tolerated, as in
    // "8080:db:22:", but a fifth field is not.
    const std::vector<Case> cases = {
        {"8080:db:5432", false, false, tcp(std::nullopt, 8080, "db", 5432)},
        {"127.0.0.1:8080:db:5432", false, false, tcp("127.0.0.1", 8080, "db", 5432)},
        {"[::1]:8080:[fe80::2]:22", false, false, tcp("::1", 8080, "fe80::2", 22)},
        {":8080:db:22", false, false, tcp("", 8080, "db", 22)},
        {"8080:/run/app.sock", false, false,
         Forward{TcpListen{std::nullopt, 8080}, SocketPath{"/run/app.sock"}}},
        {"/tmp/l.sock:/tmp/t.sock", false, false,
         Forward{SocketPath{"/tmp/l.sock"}, SocketPath{"/tmp/t.sock"}}},
        {"/tmp/l.sock:db:22", false, false, Forward{SocketPath{"/tmp/l.sock"}, TcpTarget{"db", 22}}},
        {"0.0.0.0:8080:/tmp/t.sock", false, false,
         Forward{TcpListen{"0.0.0.0", 8080}, SocketPath{"/tmp/t.sock"}}},
        {"0:db:5432", false, false, invalid},
        {"0:db:5432", false, true, tcp(std::nullopt, 0, "db", 5432)},
        {"8080:db:0", false, false, invalid},
        {"8080:db", false, false, invalid},
        {"8080", false, false, invalid},
        {"8080:db:99999", false, false, invalid},
        {"1080", true, false, Forward{TcpListen{std::nullopt, 1080}, DynamicTarget{}}},
        {"127.0.0.1:1080", true, false, Forward{TcpListen{"127.0.0.1", 1080}, DynamicTarget{}}},
        {"a:b:c", true, false, invalid},
        {"/tmp/socks.sock", true, false, Forward{SocketPath{"/tmp/socks.sock"}, DynamicTarget{}}},
        {"0", true, false, invalid},
        {"0", true, true, Forward{TcpListen{std::nullopt, 0}, DynamicTarget{}}},
        {"8080:socks:1080", false, false, tcp(std::nullopt, 8080, "socks", 1080)},
        {"8080:db:http", false, false, tcp(std::nullopt, 8080, "db", 80)},
        {"8080:db:webcache", false, false, tcp(std::nullopt, 8080, "db", 8080)},
        {"8080:db:HTTP", false, false, invalid},
        {"8080:db:007", false, false, tcp(std::nullopt, 8080, "db", 7)},
        {"8080:a\\:b:22", false, false, tcp(std::nullopt, 8080, "a:b", 22)},
        {"8080:a\\/b:22", false, false, tcp(std::nullopt, 8080, "a/b", 22)},  // an escaped slash is no path
        {"8080:db:22\\", false, false, invalid},
        {"8080:db:22:", false, false, tcp(std::nullopt, 8080, "db", 22)},
        {"1:2:3:4:5", false, false, invalid},
        {"[::1]x:8080", true, false, invalid},
        {"[::1", true, false, invalid},
        {"[", true, false, invalid},
        {"[::1]", true, false, invalid},  // an address alone is no port
        {"  8080:db:22", false, false, tcp(std::nullopt, 8080, "db", 22)},
        {"", false, false, invalid},
        {"   ", true, false, invalid},
        {"8080::22", false, false, tcp(std::nullopt, 8080, "", 22)},
    };
    for (const auto& c : cases) {
        // Both sides are optionals, so one comparison covers refusal as well as each parsed field,
        // including the difference between a missing and an empty bind address.
        EXPECT_EQ(parse_forward_spec(c.text, c.dynamic, c.remote), c.spec)
            << c.text << " dynamic " << c.dynamic << " remote " << c.remote;
    }
}

TEST(ForwardSpecTest, Limits) {
    // The longest host that is accepted has 1024 characters. The added "h" makes 1025, which must
    // fail both as target and as bind address.
    const std::string host1024(1024, 'h');
    EXPECT_TRUE(parse_forward_spec("8080:" + host1024 + ":22", false, false));
    EXPECT_FALSE(parse_forward_spec("8080:" + host1024 + "h:22", false, false));
    EXPECT_TRUE(parse_forward_spec(host1024 + ":8080:db:22", false, false));
    EXPECT_FALSE(parse_forward_spec(host1024 + "h:8080:db:22", false, false));

    // The slash and 106 letters make 107 characters, the most that fit a Linux socket address,
    // whose 108-byte path field also holds the closing zero. One more "p" must be refused on
    // either side of the forward.
    const std::string path107 = "/" + std::string(106, 'p');
    EXPECT_TRUE(parse_forward_spec("8080:" + path107, false, false));
    EXPECT_FALSE(parse_forward_spec("8080:" + path107 + "p", false, false));
    EXPECT_TRUE(parse_forward_spec(path107 + ":db:22", false, false));
    EXPECT_FALSE(parse_forward_spec(path107 + "p:db:22", false, false));
}

// This parser accepts port 0, so refusing it is left to parse_forward_spec, which knows whether
// the forward is remote. The optional keeps a valid 0 apart from a failure.
TEST(ForwardSpecTest, PortFieldsByNumberOrServiceName) {
    struct PortCase {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // Leading zeros do not switch to octal: "0022" is 22, not 18. 65535 is the largest 16-bit
    // port, so 65536 fails instead of wrapping round to 0. Service names are matched with their
    // case, and a sign is not accepted.
    const PortCase cases[] = {
        {"22", 22},
        {"0022", 22},
        {"0", 0},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"ssh", 22},
        {"SSH", std::nullopt},
        {"+22", std::nullopt},
        {"", std::nullopt},
        {"x11", 6000},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_forward_port(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace quorv::ssh::sshconf
