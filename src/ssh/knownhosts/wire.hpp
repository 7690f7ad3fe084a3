// The SSH wire encoding of keys, certificates and revocation lists: big-endian integers,
// length-prefixed strings and minimal mpints. Name strings ("tolerant" strings) lose one
// trailing 0 byte; a 0 byte anywhere else makes them invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::knownhosts {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A byte string as text (no conversion) and back.
inline std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads the primitives one after the other; every read that does not fit fails and leaves the
// position where it was.
class WireReader {
  public:
    explicit WireReader(ByteView data) : data_(data) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    bool empty() const { return remaining() == 0; }
    ByteView rest() const { return data_.subspan(pos_); }

    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    // A length-prefixed string.
    std::optional<ByteView> string();
    // A length-prefixed string under the trailing-NUL rule.
    std::optional<ByteView> cstring();
    bool skip_string() { return string().has_value(); }

  private:
    ByteView data_;
    std::size_t pos_ = 0;
};

// One tolerant string from the reader (nothing when it cannot be read or has an inner 0 byte).
inline std::optional<ByteView> read_ssh_cstring(WireReader& reader) {
    return reader.cstring();
}

// UTF-8 text of the bytes, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(ByteView bytes);
bool valid_utf8(ByteView bytes);

void put_u32(Bytes& out, std::uint32_t value);
void put_u64(Bytes& out, std::uint64_t value);
void put_ssh_string(Bytes& out, ByteView bytes);
inline void put_ssh_string(Bytes& out, std::string_view text) {
    put_ssh_string(out, as_bytes(text));
}
// A minimal mpint of an unsigned big-endian magnitude (leading zeros dropped, a 0 byte added
// when the top bit is set, zero written as an empty string).
void put_ssh_mpint(Bytes& out, ByteView magnitude);

}  // namespace quorv::ssh::knownhosts
