#include "ssh/proxy/http_connect.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::proxy {
namespace {

TEST(SshHttpConnect, RequestForms) {
    EXPECT_EQ(connect_request("example.org", 22, nullptr),
              "CONNECT example.org:22 HTTP/1.1\r\nHost: example.org:22\r\n\r\n");
    const ProxyCredentials credentials{"Aladdin", "open sesame"};
    EXPECT_EQ(connect_request("192.0.2.1", 2222, &credentials),
              "CONNECT 192.0.2.1:2222 HTTP/1.1\r\nHost: 192.0.2.1:2222\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST(SshHttpConnect, Ipv6TargetsAreBracketedOnce) {
    EXPECT_EQ(connect_request("2001:db8::1", 22, nullptr),
              "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\n\r\n");
    EXPECT_EQ(connect_request("[2001:db8::1]", 22, nullptr),
              "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\n\r\n");
}

TEST(SshHttpConnect, OnlyTheStatusWordOfTheFirstLineAccepts) {
    EXPECT_TRUE(status_line_accepts("HTTP/1.1 200 Connection established"));
    EXPECT_TRUE(status_line_accepts("HTTP/1.0 200"));
    EXPECT_TRUE(status_line_accepts("HTTP/1.1  200  OK"));
    EXPECT_FALSE(status_line_accepts("HTTP/1.1 407 Proxy Authentication Required"));
    EXPECT_FALSE(status_line_accepts("HTTP/1.1 2000 Odd"));
    EXPECT_FALSE(status_line_accepts("200 HTTP/1.1"));
    EXPECT_FALSE(status_line_accepts(""));
    EXPECT_FALSE(status_line_accepts("HTTP/1.1 403 Forbidden 200"));
}

}  // namespace
}  // namespace quorv::ssh::proxy
