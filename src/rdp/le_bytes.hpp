// Little-endian bytes of the RDP channels: a reader that marks a read past the end instead of
// failing each call, and a writer that appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorv::rdp {

// Reads little-endian values; every read past the end sets `truncated()` and yields 0.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    void skip(std::size_t n);
    std::span<const std::uint8_t> bytes(std::size_t n);
    std::span<const std::uint8_t> rest() const { return in_.subspan(pos_); }
    bool truncated() const { return short_; }

  private:
    std::uint64_t take(std::size_t n);
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool short_ = false;
};

// Appends little-endian values to a byte vector.
class ByteWriter {
  public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    std::vector<std::uint8_t> take() { return std::move(out_); }
    std::size_t size() const { return out_.size(); }

  private:
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> out_;
};

}  // namespace quorv::rdp
