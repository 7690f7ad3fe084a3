// The face of a live SSH connection that registries and sharing need: whether it has ended, and
// how to end it. The client implements it; registries hold connections through SharedConnection.
#pragma once

#include <memory>
#include <utility>

#include "runtime/async_mutex.hpp"

namespace quorv::ssh {

class LiveConnection {
  public:
    virtual ~LiveConnection() = default;
    // True once the transport or the session has ended (closed by either side, or failed).
    virtual bool is_closed() const = 0;
    // Ends the session and its transport; harmless when already closed.
    virtual void disconnect() = 0;
};

// A live connection shared by reference count between its terminal, the ControlMaster registry
// and the sessions that share it. The lock admits one holder at a time and is taken only for
// short operations such as opening a channel.
struct SharedConnection {
    explicit SharedConnection(std::shared_ptr<LiveConnection> c) : connection(std::move(c)) {}

    runtime::AsyncMutex lock;
    std::shared_ptr<LiveConnection> connection;
};

}  // namespace quorv::ssh
