#include "ssh/session_log/session_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/thread_name.hpp"
#include "logging/log.hpp"

namespace quorv::ssh::session_log {

inline constexpr std::string_view kTarget = "quorv_lib::ssh::session_log";

namespace detail {

// The queue between the session (any number of writes) and its writer thread.
struct SessionLogQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    bool sender_gone = false;    // the session dropped its log
    bool receiver_gone = false;  // the writer stopped; chunks are dropped
    bool finished = false;       // the writer thread has closed the file

    // False once the writer has stopped.
    bool push(std::string chunk) {
        {
            std::lock_guard lock(mutex);
            if (receiver_gone || sender_gone) return false;
            chunks.push_back(std::move(chunk));
        }
        changed.notify_all();
        return true;
    }
    void close_sender() {
        {
            std::lock_guard lock(mutex);
            sender_gone = true;
        }
        changed.notify_all();
    }
};

}  // namespace detail

namespace {

Error io_error(const std::string& what, const std::filesystem::path& path, int err) {
    return make_error(Errc::io, fmt::format("{} {}: {}", what, path.string(), std::strerror(err)));
}

// Writes all of `data`, retrying interrupted and partial writes; the errno on failure, else 0.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void run_writer(std::shared_ptr<detail::SessionLogQueue> queue, std::string path_text, int fd,
                SessionLogErrorSink on_error) {
    set_thread_name("ssh-log");
    bool failed = false;
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->changed.wait(lock, [&] { return !queue->chunks.empty() || queue->sender_gone; });
        if (queue->chunks.empty()) break;  // closed and drained
        // Everything queued so far is written in one go, without holding the lock.
        std::deque<std::string> batch;
        batch.swap(queue->chunks);
        lock.unlock();
        for (const auto& chunk : batch) {
            if (write_all(fd, chunk) != 0) {
                failed = true;
                break;  // the rest of the batch is discarded
            }
        }
        lock.lock();
        if (failed) {
            queue->receiver_gone = true;
            queue->chunks.clear();
            break;
        }
    }
    lock.unlock();
    ::close(fd);
    if (failed) {
        std::string message = fmt::format("session log: writing {} failed, logging stopped", path_text);
        QLOG_ERROR(kTarget, "session log: writing {} failed, logging stopped", path_text);
        if (on_error) on_error(message);
    }
    {
        std::lock_guard guard(queue->mutex);
        queue->finished = true;
    }
    queue->changed.notify_all();
}

}  // namespace

SessionLog::SessionLog(std::shared_ptr<detail::SessionLogQueue> queue, std::filesystem::path path,
                       SessionLogMode mode)
    : queue_(std::move(queue)), path_(std::move(path)), mode_(mode) {}

SessionLog::SessionLog(SessionLog&&) noexcept = default;

SessionLog& SessionLog::operator=(SessionLog&& other) noexcept {
    if (this != &other) {
        if (queue_) queue_->close_sender();
        queue_ = std::move(other.queue_);
        path_ = std::move(other.path_);
        mode_ = other.mode_;
        filter_ = other.filter_;
    }
    return *this;
}

SessionLog::~SessionLog() {
    if (queue_) queue_->close_sender();
}

bool SessionLog::close_and_wait(std::chrono::milliseconds limit) {
    if (!queue_) return true;
    queue_->close_sender();
    std::unique_lock lock(queue_->mutex);
    return queue_->changed.wait_for(lock, limit, [&] { return queue_->finished; });
}

Result<SessionLog> open_session_log(const SessionLogConfig& config, std::string_view host, std::uint16_t port,
                                    SessionLogErrorSink on_error) {
    return open_session_log_at(config, host, port, local_time_now(), std::move(on_error));
}

Result<SessionLog> open_session_log_at(const SessionLogConfig& config, std::string_view host,
                                       std::uint16_t port, const std::tm& local_time,
                                       SessionLogErrorSink on_error) {
    auto path = session_log_path(config, host, port, local_time);
    if (!path) return std::move(path).error();

    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) {
        return make_error(Errc::io, fmt::format("could not create the log folder {}: {}",
                                                path->parent_path().string(), ec.message()));
    }

    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (config.append ? O_APPEND : O_TRUNC);
    int fd = ::open(path->c_str(), flags, 0600);
    if (fd < 0) return io_error("could not open the log file", *path, errno);

    if (config.header) {
        if (int err = write_all(fd, session_log_header(local_time)); err != 0) {
            ::close(fd);
            return io_error("could not write the log file", *path, err);
        }
    }

    auto queue = std::make_shared<detail::SessionLogQueue>();
    try {
        std::thread(run_writer, queue, path->string(), fd, std::move(on_error)).detach();
    } catch (const std::system_error& e) {
        ::close(fd);
        return make_error(Errc::io, fmt::format("could not start the session log writer: {}", e.what()));
    }
    return SessionLog(std::move(queue), std::move(*path), config.mode);
}

void write_session_log(SessionLog& log, std::span<const std::uint8_t> chunk) {
    if (!log.queue_) return;
    std::string out;
    if (log.mode_ == SessionLogMode::all) {
        out.assign(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    } else {
        out = log.filter_.feed(chunk);
    }
    if (out.empty()) return;
    (void)log.queue_->push(std::move(out));
}

}  // namespace quorv::ssh::session_log
