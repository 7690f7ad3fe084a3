// Internal to the SSH client's files: libssh's text for its last error, and a failure in the form a
// channel's callers expect.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <utility>

#include "core/result.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {

// libssh's text for the session's last error; runs on the session's strand.
inline std::string library_error(SessionCore& core) {
    return core.call([&] { return std::string(ssh_get_error(core.session())); });
}

// A failure as a channel error, unless it already is one.
inline Error channel_failure(Error error) {
    if (SshError::is(error, SshError::Kind::channel_error)) return error;
    return SshError::channel_error(std::move(error.message)).to_error();
}

}  // namespace quorv::ssh::client
