// The recent output of one shared terminal: at most 65,536 bytes, oldest first; appending beyond
// that drops bytes from the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::mcp {

inline constexpr std::size_t kRingBytes = 65536;

class OutputRing {
  public:
    void append(std::string_view bytes);
    std::size_t size() const { return size_; }
    // Every byte ever appended, also those dropped since.
    std::uint64_t appended() const { return appended_; }
    // The bytes, oldest first.
    std::string text() const;

  private:
    std::vector<char> buffer_;  // grows to kRingBytes
    std::size_t head_ = 0;      // index of the oldest byte once full
    std::size_t size_ = 0;
    std::uint64_t appended_ = 0;
};

}  // namespace quorv::mcp
