// What the API server sends on the WebSocket of a command run in a pod: RFC 6455 frames (client
// side, no extensions) carrying the remote-command channels of v4.channel.k8s.io and
// v5.channel.k8s.io. Every data message starts with its channel byte: 1 standard output, 2
// standard error, 3 the command's final Status (JSON); a message of the channel byte alone (the
// server sends one per channel at the start) carries nothing. Other channels are ignored. Pure:
// bytes in, events out, so the fuzz gate builds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::k8s {

// The largest frame or message taken (a larger one is a fault).
inline constexpr std::size_t kMaxExecMessage = 16 * 1024 * 1024;

struct ExecEvent {
    enum class Kind { output, status, ping, close };
    Kind kind = Kind::output;
    int channel = 0;   // output: 1 or 2
    std::string data;  // output bytes, the Status text, or a ping's payload
};

class ExecChannels {
  public:
    void push(std::string_view bytes) { buffer_.append(bytes); }
    // The next event, or nothing until more bytes come. Failure: the frame or message that breaks
    // the protocol ("The API server sent a WebSocket frame …").
    Result<std::optional<ExecEvent>> next();

  private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool in_message_ = false;
    int channel_ = -1;  // of the message in progress; -1 until its first byte came
    std::string status_;
};

// A client frame (masked with `mask`): a pong, or a close.
std::string client_frame(std::uint8_t opcode, std::string_view payload, std::array<std::uint8_t, 4> mask);

}  // namespace quorv::k8s
