// For fuzz targets that read their input as a peer's fields: little-endian integers and runs of
// bytes taken in order from the front, zeros once the input is used up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorv::fuzzing {

class InputBytes {
  public:
    InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
        return v;
    }
    // A run of four times the next byte's value, cut at the input's end.
    std::vector<std::uint8_t> run() {
        const std::size_t n = std::min<std::size_t>(std::size_t{u8()} * 4, left());
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    // Up to `n` bytes into `out` (the rest left as it was); how many were there.
    std::size_t fill(void* out, std::size_t n) {
        const std::size_t k = std::min(n, left());
        if (k > 0) std::memcpy(out, data_ + at_, k);
        at_ += k;
        return k;
    }

  private:
    std::size_t left() const { return size_ - std::min(at_, size_); }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace quorv::fuzzing
