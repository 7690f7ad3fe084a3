#include "vnc/rfb/zstream.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace quorv::vnc::rfb {

// The stream is inflated raw and its two-byte zlib header checked here: zlib would otherwise keep
// an Adler-32 sum of every byte it gives, and an RFB stream never ends, so the sum is never read.
struct ZStream::State {
    z_stream z{};
    bool ready = false;
    std::uint8_t header_left = 2;
    std::uint8_t header_first = 0;

    State() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~State() {
        if (ready) inflateEnd(&z);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

ZStream::ZStream() : state_(std::make_unique<State>()) {}
ZStream::~ZStream() = default;
ZStream::ZStream(ZStream&&) noexcept = default;
ZStream& ZStream::operator=(ZStream&&) noexcept = default;

void ZStream::reset() {
    state_ = std::make_unique<State>();
}

namespace {

// Takes what is left of the zlib header from the front of `input`. False when it is not a zlib
// header of the deflate method without a preset dictionary.
bool take_header(std::uint8_t& left, std::uint8_t& first, ByteView& input) {
    while (left > 0 && !input.empty()) {
        const std::uint8_t b = input.front();
        input = input.subspan(1);
        if (left == 2) {
            if ((b & 0x0FU) != Z_DEFLATED || (b >> 4) > 7) return false;
            first = b;
        } else if (((unsigned{first} << 8) | b) % 31 != 0 || (b & 0x20U) != 0) {
            return false;
        }
        --left;
    }
    return true;
}

}  // namespace

std::optional<std::size_t> ZStream::inflate(ByteView input, std::span<std::uint8_t> out, bool exact) {
    if (!state_ || !state_->ready) return std::nullopt;
    if (input.size() > UINT_MAX || out.size() > UINT_MAX) return std::nullopt;
    if (!take_header(state_->header_left, state_->header_first, input)) return std::nullopt;
    z_stream& z = state_->z;
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    while (z.avail_in > 0) {
        if (z.avail_out == 0) {
            // The buffer is full: what is left of the input may only be flush markers that give nothing.
            std::uint8_t probe = 0;
            z.next_out = &probe;
            z.avail_out = 1;
            const int rc = ::inflate(&z, Z_SYNC_FLUSH);
            const bool overflow = z.avail_out == 0;
            z.avail_out = 0;
            if (overflow || (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) || z.avail_in > 0)
                return std::nullopt;
            break;
        }
        const uInt before_in = z.avail_in;
        const uInt before_out = z.avail_out;
        const int rc = ::inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        if (z.avail_in == before_in && z.avail_out == before_out) return std::nullopt;  // no progress
    }
    const std::size_t written = out.size() - z.avail_out;
    z.next_in = nullptr;
    z.next_out = nullptr;
    if (exact && written != out.size()) return std::nullopt;
    return written;
}

std::optional<ZStream::Progress> ZStream::inflate_some(ByteView input, std::span<std::uint8_t> out) {
    if (!state_ || !state_->ready) return std::nullopt;
    const std::size_t offered = input.size();
    if (!take_header(state_->header_left, state_->header_first, input)) return std::nullopt;
    const std::size_t header = offered - input.size();
    z_stream& z = state_->z;
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const uInt in_before = z.avail_in;
    const uInt out_before = z.avail_out;
    while (z.avail_in > 0 && z.avail_out > 0) {
        const uInt before_in = z.avail_in;
        const uInt before_out = z.avail_out;
        const int rc = ::inflate(&z, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        if (z.avail_in == before_in && z.avail_out == before_out) break;  // no progress
    }
    Progress p{header + (in_before - z.avail_in), out_before - z.avail_out};
    z.next_in = nullptr;
    z.next_out = nullptr;
    return p;
}

}  // namespace quorv::vnc::rfb
