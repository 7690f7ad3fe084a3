/*
 * Decodes chunks with one carry of pending bytes per lane; in PerChunk mode decode() ends with
 * finish(), so nothing waits for the next chunk.
 */
#include "stream/decoder.hpp"

#include <string_view>

#include "text/utf8.hpp"

namespace quorv::stream {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

// At least one carry exists, because carry() falls back to index size() - 1, which would wrap at
// size 0.
ChunkDecoder::ChunkDecoder(std::size_t lanes, DecodeMode mode)
    : mode_(mode), carries_(lanes < 1 ? 1 : lanes) {}

std::vector<std::uint8_t>& ChunkDecoder::carry(std::size_t lane) {
    return carries_[lane < carries_.size() ? lane : carries_.size() - 1];
}

std::string ChunkDecoder::decode(std::span<const std::uint8_t> chunk, std::size_t lane) {
    std::string text = text::decode_utf8_chunk(carry(lane), chunk);
    if (mode_ == DecodeMode::PerChunk) text += finish(lane);
    return text;
}

std::string ChunkDecoder::finish(std::size_t lane) {
    auto& pending = carry(lane);
    // The decoder keeps at most the start of one character: one maximal ill-formed subpart.
    if (pending.empty()) return {};
    // Emptied here so that a second finish() returns nothing.
    pending.clear();
    return std::string(kReplacement);
}

}  // namespace quorv::stream
