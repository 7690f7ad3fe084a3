// The copy of a project folder that a remote run sends to its host: a tar archive inside gzip
// (level 6), built in memory, of every regular file below the folder under its path relative to
// it. Folders named ".git", "venv", ".venv", "__pycache__", ".quorv-sync" or "node_modules" are
// left out with all below them, at any depth; a file of such a name is kept. Entries are looked at
// with lstat and symbolic links are skipped like every other entry that is neither a folder nor a
// regular file, so a link never leads the copy out of the project (a linked folder could loop or
// ship ~/.ssh).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/digest.hpp"

namespace quorv::ansible {

inline constexpr std::string_view kSkippedFolders[] = {".git",        "venv",        ".venv",
                                                       "__pycache__", ".quorv-sync", "node_modules"};

struct ProjectArchive {
    std::string bytes;      // the .tar.gz
    std::size_t files = 0;  // regular files in it
    // Each file's SHA-256 by its name in the archive, so what a remote command changed can be told
    // from what was sent.
    std::map<std::string, crypto::Sha256Digest> digests;
};

// The archive of `folder`. Failures: "<folder>: <system text>" for a folder that cannot be read,
// the system's text for a file that cannot be opened or read, the archive writer's text.
Result<ProjectArchive> pack_project_archive(const std::filesystem::path& folder);

// The archive's size in KiB, a started KiB counted whole.
std::size_t archive_kib(const ProjectArchive& archive);

}  // namespace quorv::ansible
