// The file lists of the clipboard channel: FILEDESCRIPTORW lists (FileGroupDescriptorW data) to and
// from descriptors, the checks on names received from a server, and times as FILETIME.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rdp/clipboard_commands.hpp"

namespace quorv::rdp {

inline constexpr std::size_t kFileDescriptorSize = 592;

// cItems followed by one FILEDESCRIPTORW per descriptor (cFileName is "folder\name").
Result<std::vector<std::uint8_t>> encode_file_group(const std::vector<FileDescriptor>& files);
// The reverse; cFileName is split at its last backslash into relative folder and name.
Result<std::vector<FileDescriptor>> decode_file_group(std::span<const std::uint8_t> data);

// The path below `root` where a received descriptor is written; a failure for a name or folder that
// would lead outside it (a root or drive prefix, a "." or ".." part, a slash or NUL in a part, an
// empty name).
Result<std::filesystem::path> received_path(const std::filesystem::path& root, const FileDescriptor& file);

// Seconds and nanoseconds since 1970 as FILETIME (100 ns since 1601); before 1970 gives 1970.
std::uint64_t filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds);

// UTF-8 to UTF-16LE bytes and back (the text up to its first NUL; a failure for broken text).
std::vector<std::uint8_t> utf16le_from_utf8(std::string_view text);
Result<std::string> utf8_from_utf16le(std::span<const std::uint8_t> data);
bool valid_utf8(std::string_view text);

}  // namespace quorv::rdp
