// The SSH wire encoding of key material (RFC 4251 strings, 32-bit numbers, mpints) as the key
// containers use it: a bounds-checked reader and a writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::ssh::keys {

class WireReader {
  public:
    explicit WireReader(std::string_view data) noexcept : data_(data) {}

    std::optional<std::uint32_t> u32();
    std::optional<std::uint8_t> byte();
    // A length-prefixed string (also an mpint, read as its bytes).
    std::optional<std::string_view> string();
    std::string_view rest() const noexcept { return data_; }
    bool empty() const noexcept { return data_.empty(); }

  private:
    std::string_view data_;
};

class WireWriter {
  public:
    void u32(std::uint32_t value);
    void byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void string(std::string_view bytes);
    // A positive big-endian number as an mpint: leading zeros dropped, one zero byte added when
    // the top bit is set.
    void mpint(std::string_view magnitude);
    void raw(std::string_view bytes) { out_.append(bytes); }
    std::string& bytes() noexcept { return out_; }

  private:
    std::string out_;
};

// Standard base64 (with padding); decoding skips nothing and fails on any other character.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorv::ssh::keys
