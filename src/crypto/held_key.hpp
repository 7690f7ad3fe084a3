// HeldKey: a plain 32-byte key kept in locked memory across the awaits of one operation (for
// example, a vault key opened while the record it decrypts is still being read). Held keys live
// in slots of one locked page made once per process, so taking one costs no allocation and no
// system call; when every slot is taken a key gets a locked buffer of its own. The slot is wiped
// when the HeldKey goes.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/aead.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

inline constexpr std::size_t kHeldKeySlots = 128;

class HeldKey {
  public:
    // No key yet.
    HeldKey() noexcept = default;
    // A copy of `key` (exactly kKeySize bytes; anything else ends the process).
    static HeldKey copy_of(std::span<const std::uint8_t> key);

    HeldKey(HeldKey&& other) noexcept;
    HeldKey& operator=(HeldKey&& other) noexcept;
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    ~HeldKey();

    explicit operator bool() const noexcept { return bytes_ != nullptr; }
    // The key; only while it holds one.
    KeyView view() const noexcept { return KeyView(bytes_, kKeySize); }
    // Whether it sits in a slot of the shared page (false: a buffer of its own, or no key).
    bool in_shared_page() const noexcept { return slot_ >= 0; }

  private:
    void release() noexcept;

    std::uint8_t* bytes_ = nullptr;
    int slot_ = -1;
    SecretBytes own_;  // used only when no slot was free
};

}  // namespace quorv::crypto
