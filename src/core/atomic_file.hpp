// Writing files that must never be left torn: write a temporary file in the same folder,
// flush it to disk, then rename it over the old one.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quorv {

// Replaces `path` with `content`. The temporary file is `path` + `temp_suffix`
// (default ".tmp"); it is removed again when any step fails. `mode` is applied to the
// new file before it is renamed into place (owner-only by default).
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::string_view temp_suffix = ".tmp", unsigned mode = 0600);

}  // namespace quorv
