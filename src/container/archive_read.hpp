// A file read out of a container: the engine answers an archive request with a tar archive holding
// the path asked for. This file owns the reading of that archive from memory (the first regular
// file, folder or symbolic link in it, the content cut at 16 MiB) and nothing else: it never
// touches the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace quorv::container {

// The most content taken from an archive's file; the rest is not read.
inline constexpr std::size_t kArchiveFileLimit = std::size_t{16} * 1024 * 1024;

inline constexpr std::string_view kArchiveFolderText = "That is a folder, not a file";

// What the archive held at the path.
struct ArchiveFile {
    std::string content;  // at most kArchiveFileLimit bytes
    bool operator==(const ArchiveFile&) const = default;
};
struct ArchiveLink {
    std::string target;  // as the link holds it, relative or absolute
    bool operator==(const ArchiveLink&) const = default;
};
struct ArchiveNothing {
    bool operator==(const ArchiveNothing&) const = default;
};
using ArchiveEntry = std::variant<ArchiveFile, ArchiveLink, ArchiveNothing>;

// Walks the entries in order: a regular file gives its content (cut at the limit), a symbolic
// link its target (a link without a target gives nothing), a folder fails with "That is a folder,
// not a file"; other kinds are skipped. An archive with none of these gives nothing; one that
// cannot be read fails with the reader's text.
Result<ArchiveEntry> read_archive_file(std::string_view archive);

}  // namespace quorv::container
