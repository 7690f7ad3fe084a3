// A terminal session's log file: opened with its header, written by its own "ssh-log" thread
// through a queue, so the session's output path never waits for the disk and never fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/session_log/printable_filter.hpp"
#include "ssh/session_log/session_log_name.hpp"

namespace quorv::ssh::session_log {

// Told once, from the writer thread, when a write fails and logging stops; receives the
// sentence that also goes to the application log ("session log: writing {path} failed, logging stopped").
using SessionLogErrorSink = std::function<void(const std::string& message)>;

namespace detail {
struct SessionLogQueue;
}

class SessionLog {
  public:
    SessionLog(SessionLog&&) noexcept;
    SessionLog& operator=(SessionLog&&) noexcept;
    // Closes the queue; the writer writes what is queued, closes the file and ends.
    ~SessionLog();

    const std::filesystem::path& path() const noexcept { return path_; }
    SessionLogMode mode() const noexcept { return mode_; }

    // Closes the queue now (later writes are dropped) and waits up to `limit` for the writer to
    // finish; true when it has. For shutdown and tests; dropping the log never waits.
    bool close_and_wait(std::chrono::milliseconds limit);

  private:
    friend Result<SessionLog> open_session_log(const SessionLogConfig&, std::string_view, std::uint16_t,
                                               SessionLogErrorSink);
    friend Result<SessionLog> open_session_log_at(const SessionLogConfig&, std::string_view, std::uint16_t,
                                                  const std::tm&, SessionLogErrorSink);
    friend void write_session_log(SessionLog&, std::span<const std::uint8_t>);
    SessionLog(std::shared_ptr<detail::SessionLogQueue> queue, std::filesystem::path path,
               SessionLogMode mode);

    std::shared_ptr<detail::SessionLogQueue> queue_;
    std::filesystem::path path_;
    SessionLogMode mode_;
    PrintableFilter filter_;
};

// Builds the path from the settings, the host, the port and the local time now, creates the
// folders, opens (appending or truncating), writes the header when asked and starts the
// writer. The error is the path check's sentence or the I/O failure; no thread is started then.
Result<SessionLog> open_session_log(const SessionLogConfig& config, std::string_view host, std::uint16_t port,
                                    SessionLogErrorSink on_error = {});
// The same at a given local time.
Result<SessionLog> open_session_log_at(const SessionLogConfig& config, std::string_view host,
                                       std::uint16_t port, const std::tm& local_time,
                                       SessionLogErrorSink on_error = {});

// Queues one chunk of terminal output (filtered in printable mode). Never waits, never fails:
// after the writer has stopped the chunk is dropped.
void write_session_log(SessionLog& log, std::span<const std::uint8_t> chunk);
inline void write_session_log(SessionLog& log, std::string_view chunk) {
    write_session_log(log, std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
}

}  // namespace quorv::ssh::session_log
