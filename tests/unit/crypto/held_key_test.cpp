// Held keys: the bytes of an opened key, kept in a slot of the shared locked page while slots are
// free and in a buffer of their own after that; a released slot is wiped and can be taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "crypto/held_key.hpp"
#include "crypto/shield.hpp"
#include "test_bytes.hpp"

namespace quorv::crypto {
namespace {

bool all_zero(const std::uint8_t* p) {
    return std::all_of(p, p + kKeySize, [](std::uint8_t b) { return b == 0; });
}

TEST(HeldKey, HoldsTheOpenedKeyAndWipesItsSlotWhenItGoes) {
    const auto key = test::counting(0x40, 32);
    const std::uint8_t* slot = nullptr;
    {
        HeldKey held = Shielded::from_key_bytes(key).hold();
        ASSERT_TRUE(held);
        EXPECT_TRUE(held.in_shared_page());
        EXPECT_TRUE(std::equal(key.begin(), key.end(), held.view().begin()));
        slot = held.view().data();
        HeldKey moved = std::move(held);
        EXPECT_FALSE(held);  // NOLINT(bugprone-use-after-move): a moved-from key holds nothing
        EXPECT_EQ(moved.view().data(), slot);
    }
    // The page lives as long as the process, so the slot can be looked at after its release.
    EXPECT_TRUE(all_zero(slot));
    HeldKey again = HeldKey::copy_of(key);
    EXPECT_EQ(again.view().data(), slot);  // the first free slot is the one just given back
}

TEST(HeldKey, KeysBeyondTheSharedPageGetBuffersOfTheirOwn) {
    const auto key = test::counting(0x01, 32);
    std::vector<HeldKey> held;
    for (std::size_t i = 0; i < kHeldKeySlots + 3; ++i) held.push_back(HeldKey::copy_of(key));
    const auto shared =
        std::count_if(held.begin(), held.end(), [](const HeldKey& k) { return k.in_shared_page(); });
    EXPECT_EQ(static_cast<std::size_t>(shared), kHeldKeySlots);
    for (const HeldKey& k : held) EXPECT_TRUE(std::equal(key.begin(), key.end(), k.view().begin()));
    held.clear();
    EXPECT_TRUE(HeldKey::copy_of(key).in_shared_page());
}

TEST(HeldKey, ThreadsTakingAndReturningSlotsNeverShareOne) {
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &clashes] {
            std::vector<std::uint8_t> mine(kKeySize, static_cast<std::uint8_t>(t + 1));
            for (int i = 0; i < 2000; ++i) {
                HeldKey k = HeldKey::copy_of(mine);
                std::this_thread::yield();
                if (!std::equal(mine.begin(), mine.end(), k.view().begin())) ++clashes;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(clashes, 0);
}

}  // namespace
}  // namespace quorv::crypto
