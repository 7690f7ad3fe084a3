/*
 * Runs tables of URLs through parse_gateway_url and default_gateway_port, checking the default
 * port, the split into host, port and target, and the refusal of a URL that names no host.
 */
#include <gtest/gtest.h>

#include "rdp/gateway/gateway_url.hpp"

namespace quorv::rdp::gateway {
namespace {

// A scheme with no port of its own, such as rdp or an empty one, falls back to 443.
TEST(GatewayUrl, DefaultPortOfTheScheme) {
    const struct {
        const char* scheme;
        std::uint16_t port;
    } cases[] = {{"ws", 80},  {"wss", 443}, {"http", 80}, {"https", 443},
                 {"ftp", 21}, {"rdp", 443}, {"", 443}};
    for (const auto& c : cases) EXPECT_EQ(default_gateway_port(c.scheme), c.port) << c.scheme;
}

TEST(GatewayUrl, HostPortAndTarget) {
    const struct {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* host_and_port;
        const char* target;
    } cases[] = {
        {"wss://gw.example.test/rdp?x=1", "gw.example.test", 443, "gw.example.test:443", "/rdp?x=1"},
        {"ws://gw.example.test", "gw.example.test", 80, "gw.example.test:80", "/"},
        {"WSS://127.0.0.1:9443/a", "127.0.0.1", 9443, "127.0.0.1:9443", "/a"},
        {"ws://127.0.0.1:8080", "127.0.0.1", 8080, "127.0.0.1:8080", "/"},
        {"ws://[::1]:9/x", "::1", 9, "[::1]:9", "/x"},
        {"rdp://gw.example.test/", "gw.example.test", 443, "gw.example.test:443", "/"},
    };
    for (const auto& c : cases) {
        auto address = parse_gateway_url(c.url);
        ASSERT_TRUE(address.ok()) << c.url << ": " << address.error().message;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->host_and_port, c.host_and_port) << c.url;
        EXPECT_EQ(address->target, c.target) << c.url;
    }
}

TEST(GatewayUrl, NoHost) {
    // In the mailto URL no "//" introduces a host, so the part behind the @ must not be taken for
    // one.
    for (const char* url : {"ws:///gateway", "mailto:user@example.test", "wss:/path"}) {
        auto address = parse_gateway_url(url);
        ASSERT_FALSE(address.ok()) << url;
        EXPECT_EQ(address.error().message, "host missing from the URL") << url;
    }
}

}  // namespace
}  // namespace quorv::rdp::gateway
