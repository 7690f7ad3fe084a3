// Byte-level reading and writing of TDS messages: little- and big-endian integers, UCS-2 texts with
// a length prefix. The reader never throws: a read past the end marks it short and yields zeros, and
// the caller asks for more bytes and parses the same token again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::db::mssql {

using Bytes = std::vector<std::byte>;

class ByteWriter {
  public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<std::byte>(v)); }
    void u16le(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u16be(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32le(std::uint32_t v) {
        u16le(static_cast<std::uint16_t>(v));
        u16le(static_cast<std::uint16_t>(v >> 16));
    }
    void u32be(std::uint32_t v) {
        u16be(static_cast<std::uint16_t>(v >> 16));
        u16be(static_cast<std::uint16_t>(v));
    }
    void u64le(std::uint64_t v) {
        u32le(static_cast<std::uint32_t>(v));
        u32le(static_cast<std::uint32_t>(v >> 32));
    }
    void bytes(std::span<const std::byte> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void raw(std::string_view s) {
        for (char c : s) u8(static_cast<std::uint8_t>(c));
    }
    // Overwrites two bytes at `at` (a length filled in later).
    void put_u16le(std::size_t at, std::uint16_t v) {
        out_[at] = static_cast<std::byte>(v);
        out_[at + 1] = static_cast<std::byte>(v >> 8);
    }
    void put_u32le(std::size_t at, std::uint32_t v) {
        put_u16le(at, static_cast<std::uint16_t>(v));
        put_u16le(at + 2, static_cast<std::uint16_t>(v >> 16));
    }
    std::size_t size() const { return out_.size(); }
    Bytes& data() { return out_; }
    Bytes take() { return std::move(out_); }

  private:
    Bytes out_;
};

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::byte> data, std::size_t pos = 0) : data_(data), pos_(pos) {}

    bool short_read() const { return short_; }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }

    // `n` bytes, or an empty span (and the reader short) when fewer are left.
    std::span<const std::byte> take(std::size_t n) {
        if (short_ || left() < n) {
            short_ = true;
            return {};
        }
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    void skip(std::size_t n) { (void)take(n); }
    std::uint8_t u8() {
        auto b = take(1);
        return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
    }
    std::uint16_t u16le() { return static_cast<std::uint16_t>(le(2)); }
    std::uint16_t u16be() {
        auto b = take(2);
        if (b.empty()) return 0;
        return static_cast<std::uint16_t>((static_cast<unsigned>(b[0]) << 8) | static_cast<unsigned>(b[1]));
    }
    std::uint32_t u32le() { return static_cast<std::uint32_t>(le(4)); }
    std::uint64_t u64le() { return le(8); }
    // Little-endian unsigned integer of `n` (at most 8) bytes.
    std::uint64_t le(std::size_t n) {
        auto b = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = b.size(); i > 0; --i) v = (v << 8) | static_cast<std::uint64_t>(b[i - 1]);
        return v;
    }
    // UCS-2 text of `chars` characters, as UTF-8.
    std::string ucs2(std::size_t chars);
    // A text with a one-byte (B_VARCHAR) or two-byte (US_VARCHAR) character count.
    std::string b_varchar() { return ucs2(u8()); }
    std::string us_varchar() { return ucs2(u16le()); }

  private:
    std::span<const std::byte> data_;
    std::size_t pos_ = 0;
    bool short_ = false;
};

// UTF-8 text as UTF-16LE bytes (invalid UTF-8 sequences become U+FFFD).
Bytes utf16le(std::string_view utf8);
// UTF-16LE bytes as UTF-8 (an unpaired surrogate becomes U+FFFD; an odd last byte is dropped).
std::string utf8_from_utf16le(std::span<const std::byte> bytes);
// The number of UTF-16 code units of `utf8`.
std::size_t utf16_units(std::string_view utf8);

}  // namespace quorv::db::mssql
