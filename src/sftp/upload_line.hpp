// The line an upload sends for one slice of the file: its Base64 text and a line feed, written
// in one pass into a text of exactly that size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "crypto/encoding.hpp"

namespace quorv::sftp {

// Appends the lines of `bytes`, `line_bytes` of content each (the last one may be shorter).
inline void append_upload_lines(std::span<const std::uint8_t> bytes, std::size_t line_bytes,
                                std::string& out) {
    for (std::size_t at = 0; at < bytes.size(); at += line_bytes) {
        crypto::base64_encode_append(bytes.subspan(at, std::min(line_bytes, bytes.size() - at)), out);
        out.push_back('\n');
    }
}

// The size of those lines.
inline std::size_t upload_lines_size(std::size_t bytes, std::size_t line_bytes) {
    const std::size_t rest = bytes % line_bytes;
    return bytes / line_bytes * (crypto::base64_encoded_size(line_bytes) + 1) +
           (rest ? crypto::base64_encoded_size(rest) + 1 : 0);
}

inline std::string upload_line(std::span<const std::uint8_t> bytes) {
    std::string line;
    line.reserve(crypto::base64_encoded_size(bytes.size()) + 1);
    crypto::base64_encode_append(bytes, line);
    line.push_back('\n');
    return line;
}

}  // namespace quorv::sftp
