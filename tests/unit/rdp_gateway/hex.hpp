// Hex text to bytes and back, for the gateway tests' vectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::rdp::gateway::testing {

inline std::vector<std::uint8_t> unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Digits are taken in pairs, so an odd last digit is dropped: "abc" gives the single byte
    // 0xab. A pair such as "zz" makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Writes lower-case digits, so a vector compared with the result must be lower case too.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace quorv::rdp::gateway::testing
