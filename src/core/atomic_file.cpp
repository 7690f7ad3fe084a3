/*
 * Replaces a file by renaming a finished temporary file over it, so a reader opening the path
 * finds either the whole old content or the whole new one. Content, mode and fsync must come
 * before the rename, and the folder is synced after it.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorv {

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::string_view temp_suffix, unsigned mode) {
    std::filesystem::path tmp = path;
    tmp += std::string(temp_suffix);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return make_error("Cannot write " + tmp.string() + ": " + errno_text(errno));
    auto fail = [&](const char* step) {
        // Saved first, since close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return make_error(std::string("Cannot ") + step + " " + tmp.string() + ": " + errno_text(err));
    };
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write");
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The mode given to open is cut by the umask and ignored when the temporary file already
    // existed, so it is set here outright.
    if (::fchmod(fd, mode) != 0) return fail("set permissions of");
    if (::fsync(fd) != 0) return fail("flush");
    // fail is not used from here on, because it would close fd a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return make_error("Cannot close " + tmp.string() + ": " + errno_text(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return make_error("Cannot replace " + path.string() + ": " + errno_text(err));
    }
    // Make the rename itself durable.
    auto dir = path.parent_path();
    // Best effort: the new file is already in place, so a failure to open or sync the folder is
    // not reported.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace quorv
