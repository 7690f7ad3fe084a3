// Small helpers for writing byte vectors in crypto tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/encoding.hpp"

namespace quorv::crypto::test {

// Hex text (spaces allowed) to bytes; a malformed literal in a test is a bug in the test.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\n') compact.push_back(c);
    auto r = hex_decode(compact);
    return r ? std::move(r).value() : std::vector<std::uint8_t>{};
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Bytes first, first+1, ..., for `count` bytes (as the published vectors often use).
inline std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const std::vector<std::uint8_t>& v) {
    return std::span<const std::uint8_t, N>(v.data(), N);
}

inline std::string_view bytes_view(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

inline std::string hex_of(std::span<const std::uint8_t> b) {
    return hex_encode(b);
}

}  // namespace quorv::crypto::test
