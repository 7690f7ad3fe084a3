// libssh's per-packet warnings are let through once a second with the count held back meanwhile;
// what was held in the last second is said when the session ends.
#include <gtest/gtest.h>

#include "ssh/client/libssh_log.hpp"

namespace quorv::ssh::client {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kWarning =
    "ssh_packet_socket_callback: Data packet too big for our window(65536 vs 32768)";

TEST(RepeatedRecords, APacedWarningGoesOnceASecondAndTheLastSecondsCountIsSaidAtTheEnd) {
    RepeatedRecords records;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    EXPECT_EQ(records.pass(kWarning, LogLevel::warn, t0), std::string(kWarning));
    EXPECT_EQ(records.held_line(), std::nullopt) << "nothing held yet";
    EXPECT_EQ(records.pass(kWarning, LogLevel::warn, t0 + 100ms), std::nullopt);
    EXPECT_EQ(records.pass(kWarning, LogLevel::warn, t0 + 900ms), std::nullopt);
    const auto next = records.pass(kWarning, LogLevel::warn, t0 + 1100ms);
    EXPECT_EQ(next, std::string(kWarning) + " (2 more like it since the previous line)");
    // The flood's last second: three held, then nothing more came.
    for (auto at : {1200ms, 1300ms, 1400ms})
        EXPECT_EQ(records.pass(kWarning, LogLevel::warn, t0 + at), std::nullopt);
    const auto held = records.held_line();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->first, LogLevel::warn);
    EXPECT_EQ(held->second, std::string(kWarning) + " (3 more like it since the previous line)");
    EXPECT_EQ(records.held_line(), std::nullopt) << "said once";
}

}  // namespace
}  // namespace quorv::ssh::client
