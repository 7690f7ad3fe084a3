// Reading a key file whole (a private key, its ".pub" or a certificate) within a size bound: a
// key file holds a few kilobytes, so anything larger is refused by its size before it is read, and
// a file that grows while it is read stops at the bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quorv::ssh::keys {

// The largest key file read: far above any key or certificate (an RSA key of 16384 bits is about
// 12 KiB as text), far below what would weigh on the program's memory.
inline constexpr std::uintmax_t kKeyFileLimit = std::uintmax_t{4} << 20;

// The reason given for a file over the bound (the caller puts the path before it).
inline constexpr std::string_view kKeyFileTooLarge =
    "the file is larger than 4 MiB, far more than any key file, and was not read";

// The file's bytes. Only a regular file is read (a FIFO would hold the caller). The error's
// message is the reason alone: kKeyFileTooLarge, or the system's text.
Result<std::string> read_key_file_bytes(const std::filesystem::path& path);

}  // namespace quorv::ssh::keys
