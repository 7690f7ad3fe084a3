/*
 * Checks sizes, differing draws and the UUID layout; equal results from two 32-byte draws are too
 * unlikely to make the tests flaky.
 */
#include <gtest/gtest.h>

#include <set>

#include "crypto/random.hpp"

namespace quorv::crypto {
namespace {

TEST(Random, DrawsTheRequestedSizesAndDifferentValues) {
    EXPECT_EQ(random_bytes(0).size(), 0u);
    EXPECT_EQ(random_bytes(37).size(), 37u);
    EXPECT_NE(random_bytes(32), random_bytes(32));
    EXPECT_NE(random_nonce(), random_nonce());
    SecretBytes k1 = random_key32();
    SecretBytes k2 = random_key32();
    ASSERT_EQ(k1.size(), 32u);
    EXPECT_NE(k1.view(), k2.view());
}

TEST(Random, UuidIsVersion4InLowerCaseHyphenatedText) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = random_uuid_v4();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t p = 0; p < id.size(); ++p) {
            // The hyphens split 32 digits into groups of 8, 4, 4, 4 and 12.
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(id[p], '-') << id;
            } else {
                ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'a' && id[p] <= 'f')) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant puts the bits 10 at the top of this digit, which leaves 8, 9, a or b.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace quorv::crypto
