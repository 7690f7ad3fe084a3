/*
 * Passes libssh's log records to the sink of the innermost LibsshScope on the calling thread.
 * Thread-local pointers carry the sink, the pacer and the warn-once flag to the callback, which
 * has no other way to learn of them. The scope objects save the pointers they replace and put them
 * back, so they may nest but must end in reverse order on the thread that made them.
 */
#include "ssh/client/libssh_log.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <string_view>

namespace quorv::ssh::client {
namespace {

thread_local const ConnectionLogSink* current_sink = nullptr;
thread_local bool installed = false;
thread_local std::atomic<bool>* warn_once = nullptr;
thread_local RepeatedRecords* repeated_records = nullptr;

LogLevel level_of(int priority) {
    switch (priority) {
        case SSH_LOG_WARN:
            return LogLevel::warn;
        case SSH_LOG_INFO:
            return LogLevel::info;
        case SSH_LOG_DEBUG:
            return LogLevel::debug;
        default:
            return priority <= SSH_LOG_NONE ? LogLevel::error : LogLevel::trace;
    }
}

void on_libssh_record(int priority, const char* /*function*/, const char* buffer, void* /*userdata*/) {
    const ConnectionLogSink* sink = current_sink;
    if (sink == nullptr || !*sink || buffer == nullptr) return;
    // exchange sets the flag and tells its old value in one step, so just the first warning
    // passes. Records of other priorities leave the flag alone, and a warning dropped here never
    // reaches the pacer's count.
    if (warn_once != nullptr && priority == SSH_LOG_WARN && warn_once->exchange(true)) return;
    const std::string_view text(buffer);
    if (repeated_records != nullptr && RepeatedRecords::paced(text)) {
        auto line = repeated_records->pass(text, level_of(priority), std::chrono::steady_clock::now());
        if (line) (*sink)(level_of(priority), *line);
        return;
    }
    (*sink)(level_of(priority), text);
}

}  // namespace

int clamp_libssh_verbosity(int verbosity) {
    return std::clamp(verbosity, 0, static_cast<int>(SSH_LOG_DEBUG));
}

bool RepeatedRecords::paced(std::string_view text) {
    return text.find("Data packet too big for our window") != std::string_view::npos;
}

std::optional<std::string> RepeatedRecords::pass(std::string_view text, LogLevel level,
                                                 std::chrono::steady_clock::time_point now) {
    // The second runs from the last line logged, not the last record, so a steady flood still gets
    // its line. With records at 0.0, 0.3, 0.6 and 1.2 s, the first is logged, two are held, and
    // the fourth is logged with "(2 more like it ...)".
    if (last_ && now - *last_ < kEvery) {
        ++held_;
        last_text_ = text;
        last_level_ = level;
        return std::nullopt;
    }
    std::string line(text);
    if (held_ > 0) line += " (" + std::to_string(held_) + " more like it since the previous line)";
    held_ = 0;
    last_ = now;
    return line;
}

std::optional<std::pair<LogLevel, std::string>> RepeatedRecords::held_line() {
    if (held_ == 0) return std::nullopt;
    std::string line = last_text_ + " (" + std::to_string(held_) + " more like it since the previous line)";
    // Clearing the count keeps the same records from being reported twice.
    held_ = 0;
    return std::pair{last_level_, std::move(line)};
}

LibsshScope::LibsshScope(const ConnectionLogSink* sink, int verbosity, RepeatedRecords* repeated)
    : previous_(current_sink), previous_repeated_(repeated_records) {
    if (!installed) {
        ssh_set_log_callback(&on_libssh_record);
        installed = true;
    }
    ssh_set_log_level(clamp_libssh_verbosity(verbosity));
    current_sink = sink;
    repeated_records = repeated;
}

LibsshScope::~LibsshScope() {
    current_sink = previous_;
    repeated_records = previous_repeated_;
}

LibsshWarnOnce::LibsshWarnOnce(std::atomic<bool>& seen) : previous_(warn_once) {
    warn_once = &seen;
}

LibsshWarnOnce::~LibsshWarnOnce() {
    warn_once = previous_;
}

}  // namespace quorv::ssh::client
