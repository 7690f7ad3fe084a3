/*
 * Small writes gather in memory and reach the descriptor together, while a piece too large for the
 * buffer goes straight out after what is already held, so bytes keep their order. Fd owns the
 * descriptor, with -1 for none. That value also tells write(), discard() and the destructor that
 * the file is closed or was moved from.
 */
#include "db/export/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorv::db {

namespace {

Error io_error(int err) {
    return make_error(Errc::io, std::generic_category().message(err));
}

}  // namespace

ExportFile::Fd& ExportFile::Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

ExportFile::Fd::~Fd() {
    if (fd >= 0) ::close(fd);
}

Result<ExportFile> ExportFile::create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return make_error(Errc::io,
                          "Could not write " + path + ": " + std::generic_category().message(errno));
    ExportFile file(fd, path);
    file.buffer_.reserve(kBufferBytes);
    return file;
}

ExportFile::~ExportFile() {
    if (fd_.fd >= 0) (void)flush();
}

Status ExportFile::write_out(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

Status ExportFile::write(std::string_view bytes) {
    if (fd_.fd < 0) return io_error(EBADF);
    written_ += bytes.size();
    // With 8000 bytes held, 192 more still fit; 193 more flush the 8000 first and then start the
    // buffer afresh.
    if (buffer_.size() + bytes.size() <= kBufferBytes) {
        buffer_ += bytes;
        return ok_status();
    }
    QUORV_CHECK(flush());
    if (bytes.size() >= kBufferBytes) return write_out(bytes);
    buffer_ += bytes;
    return ok_status();
}

Status ExportFile::flush() {
    if (buffer_.empty()) return ok_status();
    Status written = write_out(buffer_);
    // Cleared even after a failure, so the destructor cannot repeat bytes that were already partly
    // written.
    buffer_.clear();
    return written;
}

void ExportFile::discard() noexcept {
    buffer_.clear();
    if (fd_.fd < 0) return;
    // The assignment closes the open descriptor, and the -1 left behind keeps the destructor from
    // flushing.
    fd_ = Fd(-1);
    (void)::unlink(path_.c_str());
}

Status ExportFile::cut_back(std::uint64_t length) {
    QUORV_CHECK(flush());
    if (::ftruncate(fd_.fd, static_cast<off_t>(length)) != 0) return io_error(errno);
    // Truncating does not move the write position; without the seek the next write would leave a
    // gap of zeros.
    if (::lseek(fd_.fd, static_cast<off_t>(length), SEEK_SET) < 0) return io_error(errno);
    written_ = length;
    return ok_status();
}

}  // namespace quorv::db
