// Terminal output bytes to text for one stream, over the shared streaming UTF-8 decoder: each
// lane (an SSH channel's data and its extended data, say) keeps its own carry, so a character
// split between two chunks of one lane comes out whole in the second piece, whatever arrives
// on the other lane in between. Invalid bytes become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorv::stream {

enum class DecodeMode {
    Carry,     // an incomplete character at the end of a chunk waits for the next chunk
    PerChunk,  // every chunk is decoded alone; an incomplete character becomes U+FFFD at once
};

class ChunkDecoder {
  public:
    explicit ChunkDecoder(std::size_t lanes = 1, DecodeMode mode = DecodeMode::Carry);

    // The text of `chunk` on `lane` (lanes past the last share the last one's carry).
    std::string decode(std::span<const std::uint8_t> chunk, std::size_t lane = 0);
    // What is left in the carry of `lane` at the end of the stream: U+FFFD for the incomplete
    // character, or nothing. The carry is empty afterwards.
    std::string finish(std::size_t lane = 0);
    std::size_t lanes() const { return carries_.size(); }

  private:
    std::vector<std::uint8_t>& carry(std::size_t lane);

    DecodeMode mode_;
    std::vector<std::vector<std::uint8_t>> carries_;
};

}  // namespace quorv::stream
