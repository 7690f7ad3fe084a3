// Unpacking a plug-in archive (a ZIP held in memory) into a staging folder: every folder and file
// below the folder, refusing symbolic links, names that would land outside it or that are no
// portable file names, more than 10,000 entries and more than 64 MiB of content. Files are created
// without following links, inside a parent folder shown to lie inside the staging folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::plugin {

// An archive may hold this many entries at most.
inline constexpr std::size_t kMaxArchiveEntries = 10000;
// Its files may hold this many bytes in all when unpacked.
inline constexpr std::uint64_t kMaxUnpackedBytes = 64ULL * 1024 * 1024;

// Writes the entries of `archive` below `staging` (an existing folder). On failure the entries
// handled before stay on disk; the caller removes the folder.
Status unpack_plugin_archive(std::string_view archive, const std::filesystem::path& staging);

// An entry's stored name as text: its bytes when they are UTF-8, else read as code page 437.
std::string decode_entry_name(std::string_view raw);
// The relative path an entry name stands for (possibly empty), or none when the name is refused
// (a NUL, ".." above the top, a root after a component, a component that is no Windows file name).
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);
// The Unix mode an entry's central-directory record gives, from the host byte of its
// version-made-by field and its external attributes; none when it has none.
std::optional<std::uint32_t> entry_mode(std::uint8_t host, std::uint32_t external_attributes) noexcept;

}  // namespace quorv::plugin
