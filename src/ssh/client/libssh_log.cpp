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
    if (warn_once != nullptr && priority == SSH_LOG_WARN && warn_once->exchange(true)) return;
    (*sink)(level_of(priority), std::string_view(buffer));
}

}  // namespace

int clamp_libssh_verbosity(int verbosity) {
    return std::clamp(verbosity, 0, static_cast<int>(SSH_LOG_DEBUG));
}

LibsshScope::LibsshScope(const ConnectionLogSink* sink, int verbosity) : previous_(current_sink) {
    if (!installed) {
        ssh_set_log_callback(&on_libssh_record);
        installed = true;
    }
    ssh_set_log_level(clamp_libssh_verbosity(verbosity));
    current_sink = sink;
}

LibsshScope::~LibsshScope() {
    current_sink = previous_;
}

LibsshWarnOnce::LibsshWarnOnce(std::atomic<bool>& seen) : previous_(warn_once) {
    warn_once = &seen;
}

LibsshWarnOnce::~LibsshWarnOnce() {
    warn_once = previous_;
}

}  // namespace quorv::ssh::client
