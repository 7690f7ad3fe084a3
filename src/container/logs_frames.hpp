// The bytes of a container's log as the engine sends them: the 8-byte multiplexed frames of a
// container without a terminal (a lane byte, three zero bytes, a big-endian payload length, then
// the payload) or the raw bytes of one with a terminal. This file owns the frame decoder, which
// takes the body piece by piece as it is read and gives the payloads back with their lane, and the
// choice between the two forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::container {

// Which output a payload came from. `system` is the engine's own error text in the middle of a
// stream (Docker sends it when it cannot read a log further).
enum class LogLane : std::uint8_t { stdin_lane = 0, stdout_lane = 1, stderr_lane = 2, system = 3 };

enum class LogFraming : std::uint8_t { framed, raw };

// How a log body is laid out. By its Content-Type when that names a form
// ("application/vnd.docker.multiplexed-stream" and "application/octet-stream" are framed,
// "application/vnd.docker.raw-stream" and "text/plain" raw; parameters and case do not matter),
// else by the container's terminal setting (a terminal container's log is raw).
LogFraming choose_log_framing(const std::optional<std::string>& content_type, bool container_tty);

// One payload, or a part of one: a frame whose payload is longer than the decoder's piece limit is
// given in parts of at most that size, the last with `frame_end` set. `bytes` points into the
// decoder or into the pushed bytes and stays valid until the next call of `next` or `push`.
struct FramePiece {
    LogLane lane = LogLane::stdout_lane;
    std::string_view bytes;
    bool frame_end = true;
};

// Decodes the multiplexed frames of one stream from bytes pushed in pieces of any size: a header or
// a payload may be split anywhere. Memory stays at most the piece limit plus a header, whatever
// the frames' lengths. A malformed header (a lane above 3, or non-zero padding) is an error, and
// every later call gives it again.
//
//   decoder.push(read_bytes);  // the bytes must stay alive until next() gives nullopt
//   while (auto piece = decoder.next()) { if (!piece->has_value()) break; use(**piece); }
class FrameDecoder {
  public:
    static constexpr std::size_t kDefaultPieceLimit = std::size_t{1} << 20;

    explicit FrameDecoder(std::size_t piece_limit = kDefaultPieceLimit);

    // Hands over the next bytes of the stream. Call it only after `next` gave nullopt (or before
    // the first `next`): the earlier bytes must all be taken.
    void push(std::string_view bytes);
    // The next payload piece, nullopt when more bytes are needed, or the header error.
    Result<std::optional<FramePiece>> next();
    // Whether the stream may end here: no frame is half read. The error says how much was missing.
    Status finish() const;
    // Bytes held between pushes (a partial header and a partial payload).
    std::size_t buffered() const noexcept { return header_fill_ + payload_.size(); }

  private:
    std::size_t piece_limit_;
    std::string_view input_;
    char header_[8] = {};
    std::size_t header_fill_ = 0;
    bool in_frame_ = false;
    LogLane lane_ = LogLane::stdout_lane;
    std::uint64_t remaining_ = 0;  // payload bytes of the current frame not yet given out
    std::string payload_;          // a payload part gathered across pushes
    bool delivered_ = false;       // payload_ was given out and is dropped on the next call
    std::optional<std::string> failure_;
};

}  // namespace quorv::container
