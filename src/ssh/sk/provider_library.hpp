// Helpers of a signature through a provider library that the tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::sk {

// The bytes at `data` (none for a null pointer).
std::vector<std::uint8_t> copy_optional_bytes(const std::uint8_t* data, std::size_t length);
// `Provider "{path}" dlsym({symbol}) failed`.
std::string sk_dlsym_error(std::string_view path, std::string_view symbol = "sk_sign");
// "0x" and eight lower-case hexadecimal digits.
std::string sk_version_text(std::uint32_t version);

}  // namespace quorv::ssh::sk
