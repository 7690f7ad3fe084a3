/*
 * Collects output in an 8192-byte buffer and sends it to a temporary file beside the target, which
 * a rename then puts in the target's place. Commit has to be the last step, since it closes the
 * descriptor; an object destroyed without a successful commit unlinks its temporary file.
 */
#include "db/dump/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorv::db {

namespace {

Error write_error(const std::string& target, int error) {
    return make_error(Errc::io, "Could not write " + target + ": " + std::strerror(error));
}

}  // namespace

Result<std::unique_ptr<ReplacingFile>> ReplacingFile::create(std::string target, std::string_view unique) {
    std::string temporary = target + "." + std::string(unique) + ".part";
    // O_EXCL turns an existing file of this name into an error instead of overwriting it, so
    // `unique` must differ between simultaneous writes to one target.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return write_error(target, errno);
    return std::make_unique<ReplacingFile>(Opened{std::move(target), std::move(temporary), fd});
}

ReplacingFile::ReplacingFile(Opened opened)
    : target_(std::move(opened.target)), temporary_(std::move(opened.temporary)), fd_(opened.fd) {
    buffer_.reserve(kBufferSize);
}

ReplacingFile::~ReplacingFile() {
    discard();
}

Error ReplacingFile::failure(int error) const {
    return write_error(target_, error);
}

Status ReplacingFile::write_out(std::string_view bytes) {
    if (fd_ < 0) return failure(EBADF);
    // One call may take only part of the bytes, so the loop continues with the remainder.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

Status ReplacingFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_ += bytes;
        return ok_status();
    }
    // Held bytes go out first to keep the order: with 8000 buffered, a 500-byte write flushes the
    // 8000, then buffers the 500.
    QUORV_CHECK(flush());
    if (bytes.size() >= kBufferSize) return write_out(bytes);
    buffer_ += bytes;
    return ok_status();
}

Status ReplacingFile::flush() {
    if (buffer_.empty()) return ok_status();
    Status written = write_out(buffer_);
    buffer_.clear();
    return written;
}

Status ReplacingFile::commit() {
    QUORV_CHECK(flush());
    if (::fsync(fd_) != 0) return failure(errno);
    const int fd = fd_;
    // Cleared before closing, so that discard cannot close the descriptor again if a later step
    // fails.
    fd_ = -1;
    if (::close(fd) != 0) return failure(errno);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return failure(errno);
    done_ = true;
    return ok_status();
}

void ReplacingFile::discard() noexcept {
    if (done_) return;
    done_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

}  // namespace quorv::db
