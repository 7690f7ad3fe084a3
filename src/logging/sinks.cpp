/*
 * Writes finished lines to a console descriptor or to a log file. StdioSink chooses its way of
 * writing once, in the constructor, so that a pipe, terminal or socket with a stalled reader need
 * not hold up the logging thread; lines that find no room are counted and reported later. FileSink
 * writes to a file opened for appending and rotates it before a line once its size has passed the
 * limit. Both hold their mutex for the whole of write_line, which keeps lines from different
 * threads apart.
 */
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "logging/subscriber.hpp"

namespace quorv::logging {

namespace {

// A description of its own for the pipe or terminal behind `fd`, opened non-blocking; -1 when the
// descriptor is something else or cannot be opened again.
int open_private_nonblocking(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
    // O_NONBLOCK belongs to the open file description, which other processes may share through an
    // inherited descriptor. Opening the /proc path gives a new description, so the flag does not
    // change theirs.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool is_socket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string dropped_notice(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " log line was" : " log lines were") +
           " not written to the console: its output was full\n";
}

}  // namespace

StdioSink::StdioSink(std::FILE* stream) : StdioSink(::fileno(stream)) {}

StdioSink::StdioSink(int fd) : fd_(fd) {
    if (fd_ < 0 || is_regular(fd_)) return;
    if (is_socket(fd_)) {
        way_ = Way::socket;
        return;
    }
    own_fd_ = open_private_nonblocking(fd_);
    // When the second open fails, writes go through the shared descriptor, with a poll before each
    // one.
    way_ = own_fd_ >= 0 ? Way::private_nonblocking : Way::polled;
}

// Closes only the descriptor opened here; fd_ stays open for its owner.
StdioSink::~StdioSink() {
    if (own_fd_ >= 0) ::close(own_fd_);
}

int StdioSink::raw_fd() const noexcept {
    return own_fd_ >= 0 ? own_fd_ : fd_;
}

std::uint64_t StdioSink::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Writes what fits now and returns that count. A full output and a failed write look the same to
// the caller: a count short of data.size().
std::size_t StdioSink::write_some(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const char* at = data.data() + done;
        std::size_t size = data.size() - done;
        ssize_t n = -1;
        switch (way_) {
            case Way::plain:
                n = ::write(fd_, at, size);
                break;
            case Way::private_nonblocking:
                n = ::write(own_fd_, at, size);
                break;
            case Way::socket:
                // MSG_DONTWAIT applies to this call alone and leaves the socket's shared flags as
                // they are. MSG_NOSIGNAL gives an error instead of SIGPIPE when the peer has
                // closed.
                n = ::send(fd_, at, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Way::polled: {
                // Room for PIPE_BUF bytes is what poll promises; a write that size never blocks.
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return done;
                // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, each after
                // its own poll.
                n = ::write(fd_, at, std::min<std::size_t>(size, PIPE_BUF));
                break;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return done;  // no room now (EAGAIN), or the reader has gone
        }
        if (n == 0) return done;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// False means that no byte went out, so the text can be dropped whole. Once a part is out the rest
// has to follow, so it is kept in pending_ and the text counts as written. pending_ must be empty
// on entry, because assign replaces it.
bool StdioSink::write_or_keep(std::string_view data) {
    const std::size_t n = write_some(data);
    if (n == 0) return false;
    pending_.assign(data.substr(n));
    return true;
}

void StdioSink::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    // The rest of a line cut short goes first, so lines are never mixed.
    if (!pending_.empty()) {
        const std::size_t n = write_some(pending_);
        pending_.erase(0, n);
        if (!pending_.empty()) {
            ++dropped_;
            return;
        }
    }
    // The count is cleared only when the notice has at least begun to go out. After 3 drops, a
    // notice that finds no room makes the count 4, this line included; a notice cut short leaves
    // its rest in pending_ and the count starts again at 1 for this line.
    if (dropped_ > 0) {
        if (!write_or_keep(dropped_notice(dropped_))) {
            ++dropped_;
            return;
        }
        dropped_ = 0;
        if (!pending_.empty()) {
            ++dropped_;
            return;
        }
    }
    if (!write_or_keep(line)) ++dropped_;
}

// The number goes between stem and extension: quorv.log with 1 becomes quorv.1.log. 0 names the
// live file itself.
std::filesystem::path rotated_name(const std::filesystem::path& path, std::size_t n) {
    if (n == 0) return path;
    std::filesystem::path name = path.parent_path() / path.stem();
    name += "." + std::to_string(n);
    name += path.extension();
    return name;
}

namespace {

// O_APPEND puts each write at the current end, which also holds after write_line has truncated the
// file. O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
int open_log(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

Result<std::unique_ptr<FileSink>> FileSink::open_append(const std::filesystem::path& path,
                                                        std::optional<Rotation> rotation) {
    const int fd = open_log(path);
    if (fd < 0) return make_error("Cannot open " + path.string() + ": " + std::strerror(errno));
    if (!rotation) return std::make_unique<FileSink>(fd);
    struct stat st {};
    // What an earlier run left in the file counts towards the limit.
    const std::uintmax_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    return std::unique_ptr<FileSink>(new FileSink(fd, path, *rotation, size));
}

FileSink::FileSink(int fd, std::filesystem::path path, Rotation rotation, std::uintmax_t size)
    : fd_(fd), path_(std::move(path)), rotation_(rotation), size_(size) {}

FileSink::~FileSink() {
    ::close(fd_);
}

// Moves the highest number first so that no generation is overwritten before it has been moved:
// with two kept, .1 becomes .2, then the live file becomes .1. On false, fd_ still refers to the
// file it had.
bool FileSink::rotate() {
    std::error_code ec;
    for (std::size_t n = rotation_->previous_files; n > 0; --n) {
        const std::filesystem::path from = rotated_name(path_, n - 1);
        if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) continue;
        std::filesystem::rename(from, rotated_name(path_, n), ec);
        if (ec) return false;
    }
    // With no generations to keep the loop does nothing, so the live file is removed instead.
    if (rotation_->previous_files == 0) std::filesystem::remove(path_, ec);
    const int fresh = open_log(path_);
    if (fresh < 0) return false;
    // The new file takes the old one's descriptor number: a writer holding the number (the fault
    // hook) writes to the new file from now on.
    const bool placed = ::dup2(fresh, fd_) == fd_;
    ::close(fresh);
    if (placed) size_ = 0;
    return placed;
}

// Repeats after a partial write or an interrupted call. Another error gives up the rest of the
// data, and size_ counts only the bytes written.
void FileSink::write_all(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_ += static_cast<std::uintmax_t>(n);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FileSink::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    // The size is tested before the line is added, so a file can exceed max_bytes by the last line
    // written.
    if (rotation_ && size_ > rotation_->max_bytes && !rotate()) {
        // The file could not be moved aside: it is started again rather than left to grow.
        if (::ftruncate(fd_, 0) == 0) size_ = 0;
        write_all("The log could not be moved aside to " + rotated_name(path_, 1).filename().string() +
                  " and was started again\n");
    }
    write_all(line);
}

}  // namespace quorv::logging
