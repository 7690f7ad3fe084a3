// SecretBytes: the owned buffer for key material and decrypted payloads. Its whole allocation
// (used length and spare capacity) is overwritten with zeros before it is released, it can be
// moved but never copied, and it can be locked into physical memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace quorv::crypto {

enum class MemoryLock { no, yes };

class SecretBytes {
  public:
    SecretBytes() noexcept = default;
    // `size` zero bytes. With MemoryLock::yes the storage is locked into RAM (a failure to
    // lock is tolerated; `locked()` tells).
    explicit SecretBytes(std::size_t size, MemoryLock lock = MemoryLock::no);
    static SecretBytes copy_of(std::span<const std::uint8_t> bytes, MemoryLock lock = MemoryLock::no);
    static SecretBytes copy_of(std::string_view text, MemoryLock lock = MemoryLock::no);

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    std::uint8_t* data() noexcept { return data_.get(); }
    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    bool locked() const noexcept { return locked_; }

    std::span<std::uint8_t> span() noexcept { return {data_.get(), size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data_.get(), size_}; }
    // The bytes as text (no check that they are UTF-8).
    std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data_.get()), size_}; }
    // The whole allocation, spare capacity included: lets a caller check that wiping
    // reached every byte.
    std::span<const std::uint8_t> allocation() const noexcept { return {data_.get(), capacity_}; }

    // Makes room for `capacity` bytes; a move to a larger allocation wipes the old one.
    void reserve(std::size_t capacity);
    // Appends bytes, growing the allocation as needed.
    void append(std::span<const std::uint8_t> bytes);
    // Changes the length; new bytes are zero, dropped bytes are wiped at once.
    void resize(std::size_t size);
    // Overwrites the whole allocation with zeros and sets the length to zero; the allocation
    // stays for reuse.
    void wipe() noexcept;

  private:
    void release() noexcept;

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool want_lock_ = false;
    bool locked_ = false;
};

}  // namespace quorv::crypto
