#include "rdp/drive_root.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorv::rdp::drive {

namespace {

FsError last_error() {
    const int code = errno;
    return FsError{code, std::strerror(code)};
}

std::string joined(const RelPath& path, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += path[i];
    }
    return out.empty() ? std::string(".") : out;
}

// openat2 beneath `dirfd`: no absolute paths, no ".." out of it, no link leading out of it.
int open_beneath(int dirfd, const std::string& rel, std::uint64_t flags, std::uint64_t mode = 0) {
    struct open_how how {};
    how.flags = flags | O_CLOEXEC;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = 0;
    do {
        fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

}  // namespace

std::optional<RelPath> resolve_drive_path(std::string_view server_path) {
    RelPath out;
    std::size_t start = 0;
    while (start <= server_path.size()) {
        std::size_t end = server_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = server_path.size();
        const std::string_view piece = server_path.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." || piece.find(':') != std::string_view::npos) return std::nullopt;
        // A NUL cannot name a file here; it would cut the name short.
        if (piece.find('\0') != std::string_view::npos) return std::nullopt;
        out.emplace_back(piece);
    }
    return out;
}

std::string display_path(const RelPath& path) {
    return joined(path, path.size());
}

Result<DriveRoot> DriveRoot::open(const std::string& root) {
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error(Errc::not_found, root + ": " + std::strerror(errno));
    return DriveRoot(platform::UniqueFd(fd));
}

FsResult<struct statx> stat_fd(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return last_error();
    return st;
}

FsResult<struct statx> DriveRoot::stat(const RelPath& path) const {
    const int fd = open_beneath(fd_.get(), joined(path, path.size()), O_PATH);
    if (fd < 0) return last_error();
    platform::UniqueFd owned(fd);
    return stat_fd(fd);
}

FsResult<struct statx> DriveRoot::lstat(const RelPath& path) const {
    auto parent = parent_of(path);
    if (auto* e = std::get_if<FsError>(&parent)) return *e;
    auto& [dir, name] = std::get<0>(parent);
    struct statx st {};
    if (::statx(dir.get(), name.empty() ? "." : name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return last_error();
    return st;
}

FsResult<platform::UniqueFd> DriveRoot::open_file(const RelPath& path, int flags) const {
    if (path.empty()) return FsError{EISDIR, std::strerror(EISDIR)};
    const int fd =
        open_beneath(fd_.get(), joined(path, path.size()), static_cast<std::uint64_t>(flags), 0666);
    if (fd < 0) return last_error();
    return platform::UniqueFd(fd);
}

FsResult<platform::UniqueFd> DriveRoot::open_directory(const RelPath& path) const {
    const int fd = open_beneath(fd_.get(), joined(path, path.size()), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return last_error();
    return platform::UniqueFd(fd);
}

FsResult<std::pair<platform::UniqueFd, std::string>> DriveRoot::parent_of(const RelPath& path) const {
    if (path.empty()) {
        const int fd = open_beneath(fd_.get(), ".", O_PATH | O_DIRECTORY);
        if (fd < 0) return last_error();
        return std::pair{platform::UniqueFd(fd), std::string()};
    }
    const int fd = open_beneath(fd_.get(), joined(path, path.size() - 1), O_PATH | O_DIRECTORY);
    if (fd < 0) return last_error();
    return std::pair{platform::UniqueFd(fd), path.back()};
}

FsResult<bool> DriveRoot::make_directory(const RelPath& path) const {
    if (path.empty()) return FsError{EEXIST, std::strerror(EEXIST)};
    auto parent = parent_of(path);
    if (auto* e = std::get_if<FsError>(&parent)) return *e;
    auto& [dir, name] = std::get<0>(parent);
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0) return last_error();
    return true;
}

FsResult<bool> DriveRoot::remove(const RelPath& path, bool directory) const {
    // The shared folder itself is never removed.
    if (path.empty()) return FsError{EACCES, std::strerror(EACCES)};
    auto parent = parent_of(path);
    if (auto* e = std::get_if<FsError>(&parent)) return *e;
    auto& [dir, name] = std::get<0>(parent);
    if (::unlinkat(dir.get(), name.c_str(), directory ? AT_REMOVEDIR : 0) != 0) return last_error();
    return true;
}

FsResult<bool> DriveRoot::rename(const RelPath& from, const RelPath& to, bool replace) const {
    if (from.empty() || to.empty()) return FsError{EACCES, std::strerror(EACCES)};
    auto src = parent_of(from);
    if (auto* e = std::get_if<FsError>(&src)) return *e;
    auto dst = parent_of(to);
    if (auto* e = std::get_if<FsError>(&dst)) return *e;
    auto& [src_dir, src_name] = std::get<0>(src);
    auto& [dst_dir, dst_name] = std::get<0>(dst);
    const unsigned flags = replace ? 0u : RENAME_NOREPLACE;
    if (::renameat2(src_dir.get(), src_name.c_str(), dst_dir.get(), dst_name.c_str(), flags) != 0)
        return last_error();
    return true;
}

FsResult<std::pair<std::uint64_t, std::uint64_t>> DriveRoot::volume_space() const {
    struct statvfs vfs {};
    if (::fstatvfs(fd_.get(), &vfs) != 0) return last_error();
    return std::pair<std::uint64_t, std::uint64_t>{static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                                                   static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize};
}

}  // namespace quorv::rdp::drive
