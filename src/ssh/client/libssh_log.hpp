// libssh keeps its log callback, its level and its user data per thread. Every call into libssh
// runs inside a LibsshScope, which installs the callback on the calling thread once and routes
// the records of that call to the connection log of the session in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ssh/base/callbacks.hpp"

namespace quorv::ssh::client {

// libssh's verbosity for a session: at most "packet" level, so that no payload is ever logged.
int clamp_libssh_verbosity(int verbosity);

// libssh's records that a misbehaving server repeats per packet (one that ignores the channel
// window: "Data packet too big for our window"), let through at most once a second per session,
// the next one carrying how many were held back meanwhile. One per session; on its strand only.
class RepeatedRecords {
  public:
    static constexpr std::chrono::seconds kEvery{1};
    // Whether `text` is such a record.
    static bool paced(std::string_view text);
    // The line to log for such a record now, or none when one was logged less than a second ago.
    std::optional<std::string> pass(std::string_view text, LogLevel level,
                                    std::chrono::steady_clock::time_point now);
    // The line for the records held back since the last one logged, at their level, or none when
    // none were: said when the session ends, so that a flood's last second is counted too.
    std::optional<std::pair<LogLevel, std::string>> held_line();

  private:
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::string last_text_;
    LogLevel last_level_ = LogLevel::warn;
    std::uint64_t held_ = 0;
};

class LibsshScope {
  public:
    // `sink` (may be empty) and `repeated` (may be null) must outlive the scope.
    LibsshScope(const ConnectionLogSink* sink, int verbosity, RepeatedRecords* repeated = nullptr);
    ~LibsshScope();
    LibsshScope(const LibsshScope&) = delete;
    LibsshScope& operator=(const LibsshScope&) = delete;

  private:
    const ConnectionLogSink* previous_;
    RepeatedRecords* previous_repeated_;
};

// While alive on its thread, libssh's warnings reach the sink only while `seen` is false, which the
// first one sets: a request repeated many times (the keystroke chaff's pings) logs its warning once.
class LibsshWarnOnce {
  public:
    explicit LibsshWarnOnce(std::atomic<bool>& seen);
    ~LibsshWarnOnce();
    LibsshWarnOnce(const LibsshWarnOnce&) = delete;
    LibsshWarnOnce& operator=(const LibsshWarnOnce&) = delete;

  private:
    std::atomic<bool>* previous_;
};

}  // namespace quorv::ssh::client
