// Every terminal-like connection (SSH shell, local pseudo terminal, serial line, container and
// Kubernetes exec) is one kind of object for the command layer: it is started, takes typed
// input and size changes, and is closed; it reports its output as events through the output
// sink it was built with and its life through state notifications.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "stream/state.hpp"

namespace quorv::stream {

struct TerminalSize {
    std::uint32_t cols = 80;
    std::uint32_t rows = 24;
};

class Connection {
  public:
    virtual ~Connection() = default;

    // Opens the connection and starts its output. Fails with the transport's sentence (the
    // state is then Failed), or when the connection was started or closed before.
    virtual boost::asio::awaitable<Status> start() = 0;
    // Sends typed bytes unchanged. Fails when the connection is not connected.
    virtual boost::asio::awaitable<Status> write_input(std::vector<std::uint8_t> bytes) = 0;
    virtual boost::asio::awaitable<Status> resize(TerminalSize size) = 0;
    // Ends the connection, also while its output is held by the flow window; returns once the
    // output has ended and the state is final. Closing again does nothing.
    virtual boost::asio::awaitable<void> close() = 0;

    virtual ConnectionState state() const = 0;
    // Hears every later state change, in order, outside the connection's locks.
    virtual void on_state(StateMachine::Listener listener) = 0;
};

}  // namespace quorv::stream
