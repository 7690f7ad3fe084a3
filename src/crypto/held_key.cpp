/*
 * Keeps 32-byte keys in locked memory and wipes them on release. A process-wide page is split into
 * slots that threads claim and return through atomic bit masks, without a mutex. A HeldKey owns
 * either one slot or, when none is free, a private locked buffer; in both cases bytes_ points at
 * the key. Ownership moves but is never copied, so a slot is returned once.
 */
#include "crypto/held_key.hpp"

#include <sodium.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

namespace {

// One locked page divided into key slots, with a bit per slot saying whether it is taken. Made on
// first use and kept until the process ends.
class SlotPage {
  public:
    static SlotPage& instance() {
        static SlotPage page;
        return page;
    }

    // A free slot, or -1.
    int claim() noexcept {
        for (std::size_t w = 0; w < taken_.size(); ++w) {
            std::uint64_t bits = taken_[w].load(std::memory_order_relaxed);
            while (bits != ~std::uint64_t{0}) {
                // The number of low one-bits is the index of the lowest free slot: 0b0111 gives 3.
                // A failed exchange reloads `bits`, so the loop tries again with the current mask
                // and leaves the word once it is full.
                const int bit = std::countr_one(bits);
                if (taken_[w].compare_exchange_weak(bits, bits | (std::uint64_t{1} << bit),
                                                    std::memory_order_acquire, std::memory_order_relaxed))
                    return static_cast<int>(w * 64) + bit;
            }
        }
        return -1;
    }

    // Slot 70 lies at byte 70 * 32 = 2240; its flag is bit 6 of word 1.
    std::uint8_t* bytes(int slot) noexcept {
        return page_.data() + static_cast<std::size_t>(slot) * kKeySize;
    }

    // The wipe must come before the bit is cleared, or it could erase the key of a thread that has
    // just claimed the slot. The release order here pairs with the acquire in claim(), so the next
    // owner sees the wiped bytes.
    void give_back(int slot) noexcept {
        sodium_memzero(bytes(slot), kKeySize);
        taken_[static_cast<std::size_t>(slot) / 64].fetch_and(~(std::uint64_t{1} << (slot % 64)),
                                                              std::memory_order_release);
    }

  private:
    SlotPage() : page_(kHeldKeySlots * kKeySize, MemoryLock::yes) {}

    SecretBytes page_;
    std::array<std::atomic<std::uint64_t>, kHeldKeySlots / 64> taken_{};
};

}  // namespace

// The size is checked first because the copy below always reads 32 bytes. Running out of slots is
// not an error, only slower.
HeldKey HeldKey::copy_of(std::span<const std::uint8_t> key) {
    if (key.size() != kKeySize) detail::fatal("a held key is exactly 32 bytes");
    HeldKey out;
    out.slot_ = SlotPage::instance().claim();
    if (out.slot_ >= 0) {
        out.bytes_ = SlotPage::instance().bytes(out.slot_);
    } else {
        out.own_ = SecretBytes(kKeySize, MemoryLock::yes);
        out.bytes_ = out.own_.data();
    }
    std::memcpy(out.bytes_, key.data(), kKeySize);
    return out;
}

// The source is reset to "no key"; otherwise its destructor would give back a slot that the new
// object is using. In the fallback case bytes_ points into own_'s buffer, so the move relies on
// that buffer keeping its address.
HeldKey::HeldKey(HeldKey&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      slot_(std::exchange(other.slot_, -1)),
      own_(std::move(other.own_)) {}

HeldKey& HeldKey::operator=(HeldKey&& other) noexcept {
    // Without this test, assigning a key to itself would wipe it in release().
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        slot_ = std::exchange(other.slot_, -1);
        own_ = std::move(other.own_);
    }
    return *this;
}

HeldKey::~HeldKey() {
    release();
}

// Works on an object without a key as well, and resets the members so that a second call gives
// nothing back twice.
void HeldKey::release() noexcept {
    if (slot_ >= 0) SlotPage::instance().give_back(slot_);
    own_ = SecretBytes();  // wipes its buffer
    bytes_ = nullptr;
    slot_ = -1;
}

}  // namespace quorv::crypto
