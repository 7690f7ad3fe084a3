#include "ssh/net/interfaces.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::ssh::net {
namespace {

namespace ip = boost::asio::ip;

InterfaceAddress entry(const char* name, const char* address) {
    return {name, ip::make_address(address)};
}

std::string picked(const std::vector<InterfaceAddress>& list, const char* name, bool v6) {
    auto address = pick_interface_address(list, name, v6);
    return address ? address->to_string() : "none";
}

TEST(SshBindInterface, PicksTheFirstUsableAddressOfTheFamily) {
    const std::vector<InterfaceAddress> list = {
        entry("lo", "127.0.0.1"),     entry("lo", "::1"),
        entry("eth0", "fe80::1"),     entry("eth0", "169.254.3.4"),
        entry("eth0", "2001:db8::5"), entry("eth0", "192.0.2.7"),
        entry("only-ll", "fe80::2"),  entry("Eth0", "198.51.100.1"),
    };
    struct Case {
        const char* name;
        bool v6;
        const char* expected;
    };
    const Case cases[] = {
        {"eth0", true, "2001:db8::5"},   // link-local passed over
        {"eth0", false, "169.254.3.4"},  // 169.254/16 counts as usable
        {"lo", false, "127.0.0.1"},      // only loopback: the first of them
        {"lo", true, "::1"},
        {"only-ll", true, "fe80::2"},  // only link-local: given without a scope
        {"only-ll", false, "none"},    // no address of that family
        {"eth1", false, "none"},       // no such interface
        {"ETH0", false, "none"},       // the name matches exactly, case included
    };
    for (const Case& c : cases) EXPECT_EQ(picked(list, c.name, c.v6), c.expected) << c.name << " v6=" << c.v6;
}

TEST(SshBindInterface, ListsTheLoopbackInterface) {
    const auto list = list_interface_addresses();
    EXPECT_EQ(picked(list, "lo", false), "127.0.0.1");
}

}  // namespace
}  // namespace quorv::ssh::net
