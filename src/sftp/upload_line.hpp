// The line an upload sends for one slice of the file: its Base64 text and a line feed, written
// in one pass into a text of exactly that size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "crypto/encoding.hpp"

namespace quorv::sftp {

inline std::string upload_line(std::span<const std::uint8_t> bytes) {
    std::string line;
    line.reserve(crypto::base64_encoded_size(bytes.size()) + 1);
    crypto::base64_encode_append(bytes, line);
    line.push_back('\n');
    return line;
}

}  // namespace quorv::sftp
