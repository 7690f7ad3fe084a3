#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "rdp/session.hpp"

namespace quorv::rdp {
namespace {

std::string name_given(const std::string& name) {
    std::string seen;
    std::thread t([&] {
        set_thread_name(name);
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = buf;
    });
    t.join();
    return seen;
}

TEST(RdpThreadName, CutToFifteenBytesAtACharacterBoundary) {
    EXPECT_EQ(name_given("rdp-s1"), "rdp-s1");
    EXPECT_EQ(name_given("rdp-0123456789abcdef"), "rdp-0123456789a");
    // "é" is two bytes: the cut never splits it.
    EXPECT_EQ(name_given("rdp-0123456789\xc3\xa9x"), "rdp-0123456789");
}

}  // namespace
}  // namespace quorv::rdp
