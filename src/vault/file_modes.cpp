/*
 * Creates the vault folder and database file when they are missing, then narrows the modes of what
 * is there. Both functions rely on tighten, which intersects the current mode with the allowed one
 * and so adds no permission bit.
 */
#include "vault/file_modes.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace quorv::vault {

namespace fs = std::filesystem;

namespace {
// Removes the group and other bits of an existing path; a missing path is no error.
std::error_code tighten(const fs::path& path, fs::perms allowed) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return {};
    if ((status.permissions() & ~allowed) == fs::perms::none) return {};
    // 0644 & 0600 gives 0600, while a file at 0400 has already returned above and stays 0400.
    fs::permissions(path, status.permissions() & allowed, fs::perm_options::replace, ec);
    return ec;
}
}  // namespace

std::error_code make_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec;
    return tighten(folder, kPrivateFolderMode);
}

std::error_code make_private_database(const fs::path& file) {
    // Without O_TRUNC an existing database keeps its contents. The mode given here applies only to
    // a newly created file, hence the tighten call below.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    ::close(fd);
    if (std::error_code ec = tighten(file, kPrivateFileMode)) return ec;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path companion = file;
        companion += suffix;
        if (std::error_code ec = tighten(companion, kPrivateFileMode)) return ec;
    }
    return {};
}

}  // namespace quorv::vault
