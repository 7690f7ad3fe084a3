#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/subscriber.hpp"

namespace quorv::logging {

void StdioSink::write_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

int StdioSink::raw_fd() const noexcept {
    return ::fileno(stream_);
}

Result<std::unique_ptr<FileSink>> FileSink::open_append(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return make_error("Cannot open " + path.string() + ": " + std::strerror(errno));
    return std::make_unique<FileSink>(fd);
}

FileSink::~FileSink() {
    ::close(fd_);
}

void FileSink::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    while (!line.empty()) {
        ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace quorv::logging
