// Text forms of values that do not arrive as text: hexadecimal binary data and the shortest
// positional decimal form of floats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "db/value_text.hpp"

namespace value_text_test {

using namespace quorv::db;
using namespace std::string_literals;

// Compares hex_text and shortest_decimal with fixed texts, the latter once for double and once for
// float. The s suffix on the hexadecimal inputs keeps their zero bytes, and empty data still gives
// the 0x prefix.
TEST(DbValueText, HexText) {
    EXPECT_EQ(hex_text(""s), "0x");
    EXPECT_EQ(hex_text("\x00\xff"s), "0x00ff");
    EXPECT_EQ(hex_text("\x01\xab"s), "0x01ab");
}

TEST(DbValueText, ShortestDecimalIsPositionalAndRoundTrips) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {1e-7, "0.0000001"},
        {-1.25e-10, "-0.000000000125"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1000000000000000000000"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    // Comparing texts also covers what comparing numbers cannot: -0.0 equals 0.0, and NaN equals
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(shortest_decimal(c.value), c.text) << c.text;
    const std::string huge = shortest_decimal(1e300);
    EXPECT_EQ(huge.size(), 301U);
    EXPECT_EQ(huge.substr(0, 2), "10");
    // The smallest positive double must read back exactly, so its long run of leading zeros may
    // not cost the final digit.
    EXPECT_EQ(std::strtod(shortest_decimal(5e-324).c_str(), nullptr), 5e-324);
}

TEST(DbValueText, ShortestDecimalOfAFloatIsShortForThirtyTwoBits) {
    // Widened to double, 1.1F would print as 1.100000023841858, so the float must be shortened at
    // its own precision.
    EXPECT_EQ(shortest_decimal(1.1F), "1.1");
    EXPECT_EQ(shortest_decimal(1.5F), "1.5");
    EXPECT_EQ(shortest_decimal(16777216.0F), "16777216");
    EXPECT_EQ(shortest_decimal(-0.0F), "-0");
}

}  // namespace value_text_test
