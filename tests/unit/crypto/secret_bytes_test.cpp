/*
 * Looks into the buffer behind SecretBytes, beyond its used length, to check wiping, growth, moves
 * and memory locking. Reading the whole allocation is what makes leftover secret bytes visible.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/secret_bytes.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

bool all_zero(std::span<const std::uint8_t> s) {
    return std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SecretBytes, WipeClearsTheWholeAllocationNotOnlyTheUsedLength) {
    SecretBytes s;
    s.reserve(64);
    std::vector<std::uint8_t> fill(40, 0xaa);
    s.append(fill);
    s.resize(10);  // shrinking wipes the dropped bytes at once
    ASSERT_EQ(s.capacity(), 64u);
    auto all = s.allocation();
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 10, [](std::uint8_t b) { return b == 0xaa; }));
    // Bytes 10 to 39 held 0xaa until the shrink, and 40 to 63 were never filled; all 54 must be
    // zero.
    EXPECT_TRUE(all_zero(all.subspan(10)));

    s.wipe();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 64u);
    EXPECT_TRUE(all_zero(s.allocation()));
}

TEST(SecretBytes, GrowingKeepsTheContent) {
    SecretBytes s = SecretBytes::copy_of(std::string_view("key"));
    std::vector<std::uint8_t> more(100, 0x11);
    s.append(more);
    ASSERT_EQ(s.size(), 103u);
    EXPECT_EQ(s.view().substr(0, 3), "key");
    EXPECT_EQ(s.data()[102], 0x11);
    // The bytes added by growing, 103 and 104, must read as zero.
    s.resize(105);
    EXPECT_EQ(s.data()[103], 0);
    EXPECT_EQ(s.data()[104], 0);
}

TEST(SecretBytes, MoveLeavesTheSourceEmptyAndTransfersTheBuffer) {
    SecretBytes a = SecretBytes::copy_of(std::string_view("secret"), MemoryLock::yes);
    const std::uint8_t* buffer = a.data();
    SecretBytes b = std::move(a);
    // The same address shows that the move made no second copy of the secret.
    EXPECT_EQ(b.data(), buffer);
    EXPECT_EQ(b.view(), "secret");
    EXPECT_EQ(a.size(), 0u);       // NOLINT(bugprone-use-after-move): checking the moved-from state
    EXPECT_EQ(a.capacity(), 0u);   // NOLINT
    EXPECT_EQ(a.data(), nullptr);  // NOLINT
    EXPECT_FALSE(a.locked());      // NOLINT

    // The target already owns a buffer here, so move assignment has to replace it.
    SecretBytes c(4);
    c = std::move(b);
    EXPECT_EQ(c.view(), "secret");
    EXPECT_TRUE(b.allocation().empty());  // NOLINT
}

TEST(SecretBytes, LockedBufferStaysLockedAcrossGrowth) {
    SecretBytes s(32, MemoryLock::yes);
    EXPECT_TRUE(s.locked());  // tests run with the right to lock a few pages
    // Far more than 32 bytes, so growth needs a new buffer, which must be locked again.
    std::vector<std::uint8_t> more(5000, 1);
    s.append(more);
    EXPECT_TRUE(s.locked());
    EXPECT_FALSE(SecretBytes(32).locked());
}

}  // namespace
}  // namespace quorv::crypto
