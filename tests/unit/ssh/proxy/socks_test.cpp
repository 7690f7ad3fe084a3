#include "ssh/proxy/socks.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh::proxy {
namespace {

TEST(SshSocks5Credentials, Rfc1929Limits) {
    const std::string max(255, 'u');
    const std::string over(256, 'u');
    struct Case {
        std::string user, password;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"u", "p", ""},
        {max, max, ""},
        {"", "p", "Invalid auth values: username length should between 1 to 255"},
        {over, "p", "Invalid auth values: username length should between 1 to 255"},
        {"u", "", "Invalid auth values: password length should between 1 to 255"},
        {"u", over, "Invalid auth values: password length should between 1 to 255"},
    };
    for (const Case& c : cases) {
        Status s = check_socks5_credentials({c.user, c.password});
        EXPECT_EQ(s ? std::string() : s.message(), c.error) << c.user.size() << "/" << c.password.size();
    }
}

}  // namespace
}  // namespace quorv::ssh::proxy
