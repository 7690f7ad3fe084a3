/*
 * Bounds-checked reads that share one position; a read that does not fit moves it to the end.
 */
#include "rdp/le_bytes.hpp"

namespace quorv::rdp {

void ByteReader::skip(std::size_t n) {
    // Since pos_ stays within the size, the subtraction cannot wrap, whereas pos_ + n could.
    if (n > in_.size() - pos_) {
        short_ = true;
        pos_ = in_.size();
    } else {
        pos_ += n;
    }
}

std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) {
    if (n > in_.size() - pos_) {
        short_ = true;
        pos_ = in_.size();
        return {};
    }
    auto out = in_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::uint64_t ByteReader::take(std::size_t n) {
    if (n > in_.size() - pos_) {
        short_ = true;
        pos_ = in_.size();
        return 0;
    }
    std::uint64_t v = 0;
    // Bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
}

}  // namespace quorv::rdp
