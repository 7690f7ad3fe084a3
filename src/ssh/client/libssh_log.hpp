// libssh keeps its log callback, its level and its user data per thread. Every call into libssh
// runs inside a LibsshScope, which installs the callback on the calling thread once and routes
// the records of that call to the connection log of the session in progress.
#pragma once

#include <atomic>

#include "ssh/base/callbacks.hpp"

namespace quorv::ssh::client {

// libssh's verbosity for a session: at most "packet" level, so that no payload is ever logged.
int clamp_libssh_verbosity(int verbosity);

class LibsshScope {
  public:
    // `sink` (may be empty) must outlive the scope.
    LibsshScope(const ConnectionLogSink* sink, int verbosity);
    ~LibsshScope();
    LibsshScope(const LibsshScope&) = delete;
    LibsshScope& operator=(const LibsshScope&) = delete;

  private:
    const ConnectionLogSink* previous_;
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
