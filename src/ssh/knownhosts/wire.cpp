/*
 * Reads SSH wire primitives from a byte view and appends them to a growing buffer. The reader
 * moves one cursor and hands out spans into the caller's bytes without copying, so those bytes
 * must outlive every returned span. The composite reads build on the integer read and put the
 * cursor back themselves when a later check fails.
 */
#include "ssh/knownhosts/wire.hpp"

#include <algorithm>
#include <string>

#include "text/utf8.hpp"

namespace quorv::ssh::knownhosts {

std::optional<std::uint8_t> WireReader::u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
}

std::optional<std::uint32_t> WireReader::u32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
    return v;
}

std::optional<std::uint64_t> WireReader::u64() {
    if (remaining() < 8) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | data_[pos_++];
    return v;
}

std::optional<ByteView> WireReader::string() {
    const std::size_t start = pos_;
    auto length = u32();
    // u32() has already moved past the prefix here, so a length that overruns the data must rewind
    // too: prefix 5 with 3 bytes left fails with the cursor back on the prefix.
    if (!length || *length > remaining()) {
        pos_ = start;
        return std::nullopt;
    }
    ByteView s = data_.subspan(pos_, *length);
    pos_ += *length;
    return s;
}

std::optional<ByteView> WireReader::cstring() {
    const std::size_t start = pos_;
    auto s = string();
    if (!s) return std::nullopt;
    ByteView v = *s;
    // Just one 0 is dropped, so "a\0" gives "a" while "a\0\0" still holds a 0 and is refused.
    if (!v.empty() && v.back() == 0) v = v.first(v.size() - 1);
    if (std::find(v.begin(), v.end(), std::uint8_t{0}) != v.end()) {
        pos_ = start;
        return std::nullopt;
    }
    return v;
}

// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(ByteView bytes) {
    return text::decode_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool valid_utf8(ByteView bytes) {
    return text::is_valid_utf8(bytes);
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_ssh_string(Bytes& out, ByteView bytes) {
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_ssh_mpint(Bytes& out, ByteView magnitude) {
    while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
    // An mpint is signed, so magnitude 80 without padding would read as negative; it is written as
    // 00 00 00 02 00 80.
    const bool pad = !magnitude.empty() && (magnitude.front() & 0x80) != 0;
    put_u32(out, static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), magnitude.begin(), magnitude.end());
}

}  // namespace quorv::ssh::knownhosts
