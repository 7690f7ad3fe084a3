// The shared folder of a redirected drive and every file operation inside it. A server path is
// split into components ("\" and "/", empty and "." pieces skipped; ".." or ":" anywhere refuses
// the whole path), and each operation then resolves those components beneath the folder's own
// descriptor with openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS): a symbolic link may point
// elsewhere inside the folder but never out of it, whatever the folder's surroundings do meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorv::rdp::drive {

// A path below the root: its components in order (empty for the root itself).
using RelPath = std::vector<std::string>;

// The components of a server path, or nothing when the path is refused.
std::optional<RelPath> resolve_drive_path(std::string_view server_path);

// "a/b/c" for logs; "." for the root.
std::string display_path(const RelPath& path);

// A failed system call: its errno and the system's sentence.
struct FsError {
    int code = 0;
    std::string text;
};
template <class T>
using FsResult = std::variant<T, FsError>;

// Metadata of an open descriptor (times, size, kind; the birth time when the system has it).
FsResult<struct statx> stat_fd(int fd);

class DriveRoot {
  public:
    // Opens `root` (which must be a directory) as the anchor of every later operation.
    static Result<DriveRoot> open(const std::string& root);

    // Metadata of `path`, following links (that stay inside the root).
    FsResult<struct statx> stat(const RelPath& path) const;
    // Metadata of the link itself when `path` is one.
    FsResult<struct statx> lstat(const RelPath& path) const;
    // open(2) flags (O_CREAT, O_EXCL, O_TRUNC, O_RDWR, ...) for a file below the root.
    FsResult<platform::UniqueFd> open_file(const RelPath& path, int flags) const;
    // A directory below the root (the root itself for an empty path), for listing.
    FsResult<platform::UniqueFd> open_directory(const RelPath& path) const;
    FsResult<bool> make_directory(const RelPath& path) const;
    FsResult<bool> remove(const RelPath& path, bool directory) const;
    // Renames `from` to `to`; with `replace` off an existing `to` fails with EEXIST.
    FsResult<bool> rename(const RelPath& from, const RelPath& to, bool replace) const;
    // Total and caller-available bytes of the root's volume.
    FsResult<std::pair<std::uint64_t, std::uint64_t>> volume_space() const;
    int fd() const { return fd_.get(); }

  private:
    explicit DriveRoot(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    // The parent directory of `path` and its last component (the root and "" for an empty path).
    FsResult<std::pair<platform::UniqueFd, std::string>> parent_of(const RelPath& path) const;
    platform::UniqueFd fd_;
};

}  // namespace quorv::rdp::drive
