/*
 * Manages a zero-wiped heap buffer in which size_ never exceeds capacity_. Growth goes through
 * reserve, which builds the new allocation before giving up the old one, and memory is given back
 * through release, which wipes before it frees. The lock wish (want_lock_) outlives each
 * allocation, while locked_ tells whether the present one is really locked.
 */
#include "crypto/secret_bytes.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

SecretBytes::SecretBytes(std::size_t size, MemoryLock lock) : want_lock_(lock == MemoryLock::yes) {
    resize(size);
}

SecretBytes SecretBytes::copy_of(std::span<const std::uint8_t> bytes, MemoryLock lock) {
    SecretBytes out;
    // Must be set before append: the first append allocates, and reserve reads the wish at that
    // point.
    out.want_lock_ = lock == MemoryLock::yes;
    out.append(bytes);
    return out;
}

SecretBytes SecretBytes::copy_of(std::string_view text, MemoryLock lock) {
    return copy_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), lock);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      want_lock_(other.want_lock_),
      locked_(std::exchange(other.locked_, false)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Must come first: assigning to data_ alone would free the old bytes unwiped and still
        // locked.
        release();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        want_lock_ = other.want_lock_;
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

SecretBytes::~SecretBytes() {
    release();
}

void SecretBytes::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    detail::ensure_sodium();
    auto fresh = std::make_unique<std::uint8_t[]>(capacity);  // value-initialised: all zero
    // Locked before the copy below, so that the secret is not written to the new memory while it
    // can still be swapped out.
    bool fresh_locked = want_lock_ && sodium_mlock(fresh.get(), capacity) == 0;
    // Saved because release() sets size_ to zero.
    std::size_t keep = size_;
    if (keep > 0) std::memcpy(fresh.get(), data_.get(), keep);
    release();
    data_ = std::move(fresh);
    capacity_ = capacity;
    size_ = keep;
    locked_ = fresh_locked;
}

void SecretBytes::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // At least doubling keeps repeated appends cheap: with 32 of 32 bytes used, one more byte asks
    // for max(33, 64) = 64.
    if (size_ + bytes.size() > capacity_) reserve(std::max(size_ + bytes.size(), capacity_ * 2));
    std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void SecretBytes::resize(std::size_t size) {
    if (size > capacity_) reserve(size);
    if (size > size_) {
        std::memset(data_.get() + size_, 0, size - size_);
    } else if (size < size_) {
        sodium_memzero(data_.get() + size, size_ - size);
    }
    size_ = size;
}

void SecretBytes::wipe() noexcept {
    if (data_) sodium_memzero(data_.get(), capacity_);
    size_ = 0;
}

void SecretBytes::release() noexcept {
    if (data_) {
        sodium_memzero(data_.get(), capacity_);
        if (locked_) sodium_munlock(data_.get(), capacity_);  // zeroes again, then unlocks
        data_.reset();
    }
    size_ = 0;
    capacity_ = 0;
    locked_ = false;
}

}  // namespace quorv::crypto
