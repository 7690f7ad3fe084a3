// libssh keeps its log callback, its level and its user data per thread. Every call into libssh
// runs inside a LibsshScope, which installs the callback on the calling thread once and routes
// the records of that call to the connection log of the session in progress.
#pragma once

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

}  // namespace quorv::ssh::client
