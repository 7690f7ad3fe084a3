#include "ssh/net/address.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::net {
namespace {

namespace ip = boost::asio::ip;

TEST(SshAddress, LiteralsWithAndWithoutBrackets) {
    struct Case {
        const char* text;
        const char* parsed;  // null: not a literal
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"[::1]", "::1"}, {"[2001:db8::1]", "2001:db8::1"},
        {"example.org", nullptr},   {"", nullptr},  {"[]", nullptr},  {"[127.0.0.1", nullptr},
        {"1.2.3", nullptr},
    };
    for (const Case& c : cases) {
        auto parsed = parse_ip_literal(c.text);
        if (c.parsed) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->to_string(), c.parsed) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(SshAddress, AuthorityBracketsOnlyABareIpv6Literal) {
    EXPECT_EQ(authority_host("2001:db8::1"), "[2001:db8::1]");
    EXPECT_EQ(authority_host("[2001:db8::1]"), "[2001:db8::1]");  // never twice
    EXPECT_EQ(authority_host("::1"), "[::1]");
    EXPECT_EQ(authority_host("192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(authority_host("example.org"), "example.org");
}

TEST(SshAddress, EndpointsAsMessagesShowThem) {
    EXPECT_EQ(endpoint_text({ip::make_address("2001:db8::1"), 22}), "[2001:db8::1]:22");
    EXPECT_EQ(endpoint_text({ip::make_address("192.0.2.1"), 2222}), "192.0.2.1:2222");
}

}  // namespace
}  // namespace quorv::ssh::net
