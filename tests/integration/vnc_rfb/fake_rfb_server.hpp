// A scripted RFB server on 127.0.0.1 for the cases real servers do not produce: it accepts one
// connection and runs a script over it on its own thread.
#pragma once

#include "vnc/rfb/wire.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace quorv::vnc::rfb::testing {

class FakeConnection {
  public:
    explicit FakeConnection(int fd) : fd_(fd) {}
    void send(const Bytes& bytes);
    void send(std::string_view text);
    // Exactly n bytes; fewer (possibly none) when the client closed first.
    Bytes recv(std::size_t n);
    // The client's next message, whole (empty when the client closed).
    Bytes read_client_message();
    // Waits until the client closes the connection.
    void wait_closed();
    // The common handshake: version 3.8, security None, the initialisation message for a
    // width × height desktop; reads the client's pixel format and encodings into the members below.
    bool standard_handshake(std::uint16_t width, std::uint16_t height);

    Bytes pixel_format_message;
    std::vector<std::int32_t> encodings;

  private:
    int fd_;
};

class FakeRfbServer {
  public:
    explicit FakeRfbServer(std::function<void(FakeConnection&)> script);
    ~FakeRfbServer();  // joins the script (the client must have closed its side by then)
    FakeRfbServer(const FakeRfbServer&) = delete;
    FakeRfbServer& operator=(const FakeRfbServer&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace quorv::vnc::rfb::testing
