// The life of a terminal-like connection as a machine that only moves forward:
// NotConnected -> Connecting -> Connected -> Closing -> Closed or Failed. A move may skip states
// (a connection that fails while connecting goes straight to Failed), but a move back, or to the
// state it is already in, is refused. Listeners hear every accepted move, in order, and are
// never called with the machine's lock held, so a listener may look at the machine again.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::stream {

enum class ConnectionState { NotConnected, Connecting, Connected, Closing, Closed, Failed };

std::string_view state_name(ConnectionState state) noexcept;
// Closed and Failed: nothing follows them.
bool is_final(ConnectionState state) noexcept;

class StateMachine {
  public:
    using Listener = std::function<void(ConnectionState)>;

    explicit StateMachine(ConnectionState initial = ConnectionState::NotConnected) : state_(initial) {}
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Adds a listener for later moves (not called for the current state). An exception thrown by
    // a listener is dropped.
    void listen(Listener listener);

    // Moves to `next` when it lies ahead of the current state and gives the state it left;
    // otherwise fails with "The connection cannot go from <current> to <next>." and nothing
    // changes.
    Result<ConnectionState> advance(ConnectionState next);

    ConnectionState current() const;

  private:
    void deliver();

    mutable std::mutex mutex_;
    ConnectionState state_;
    std::vector<Listener> listeners_;
    // Moves accepted but not yet told; one thread at a time tells them, in order.
    std::deque<ConnectionState> untold_;
    bool telling_ = false;
};

}  // namespace quorv::stream
