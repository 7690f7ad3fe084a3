// A serial line of this machine as a file descriptor: opened raw 8N1 at a rate, read with a
// time limit, written whole. The descriptor is owned; a clone is a dup() of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"

namespace quorv::platform {

// What one read brought: bytes, nothing within the time limit, or the end of the line.
struct SerialRead {
    enum class Kind { data, timed_out, end };
    Kind kind = Kind::data;
    std::size_t bytes = 0;
};

class SerialLine {
  public:
    SerialLine() = default;
    SerialLine(SerialLine&& other) noexcept;
    SerialLine& operator=(SerialLine&& other) noexcept;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine();

    // Opens `path` without making it the controlling terminal, refuses what is not a terminal and
    // sets raw 8N1 at `baud` with the receiver on, modem lines ignored and no flow control; the
    // DTR line is left as the driver has it. The error is the system's own text.
    static Result<SerialLine> open(const std::string& path, std::uint32_t baud);

    // A second descriptor on the same open line.
    Result<SerialLine> clone() const;

    // Up to buffer.size() bytes, waiting at most `limit` for the first.
    Result<SerialRead> read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit);
    // Writes every byte (waiting while the driver's buffer is full).
    Status write_all(std::span<const std::uint8_t> bytes);
    // Waits until what was written has left the driver.
    Status flush();

    int fd() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }

  private:
    explicit SerialLine(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

// The line speed of an open terminal in bits per second, as the driver reports it.
Result<std::uint32_t> serial_line_rate(int fd);

namespace detail {
// Sets (or reads) any rate in bits per second through the second termios interface.
Status set_line_rate_any(int fd, std::uint32_t baud);
Result<std::uint32_t> line_rate_any(int fd);
}  // namespace detail

}  // namespace quorv::platform
