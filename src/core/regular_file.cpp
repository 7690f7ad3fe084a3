/*
 * Opens a path, checks the type of what was opened and wraps the descriptor in a RegularFile,
 * which owns it until destruction or a move. read and both read_rest overloads advance the same
 * file offset, so each continues where the last one stopped.
 */
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quorv {

namespace {

Error system_error(int error) {
    return make_error(Errc::io, std::error_code(error, std::system_category()).message());
}

}  // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    struct stat info {};
    // Asks the descriptor, not the path, so the answer holds for the opened file even if the path
    // is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return system_error(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // A folder is named as the system names it; a FIFO, device or socket is not read at all.
        if (S_ISDIR(info.st_mode)) return system_error(EISDIR);
        return make_error(Errc::io, std::string(kNotARegularFile));
    }
    return RegularFile(fd, static_cast<std::uintmax_t>(info.st_size));
}

// The source is left with -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> RegularFile::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // One read may return less than asked, so it repeats until out is full or the file ends.
    while (done < out.size()) {
        const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Reads until the end of the file without using size(), so bytes added after opening are included.
// On an error, what was appended so far stays in out.
template <class Buffer>
Status append_rest(int fd, Buffer& out) {
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        if (n == 0) return ok_status();
        out.insert(out.end(), chunk, chunk + n);
    }
}

}  // namespace

Status RegularFile::read_rest(std::string& out) {
    return append_rest(fd_, out);
}

Status RegularFile::read_rest(std::vector<std::uint8_t>& out) {
    return append_rest(fd_, out);
}

}  // namespace quorv
