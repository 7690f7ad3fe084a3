// The line pump: reads one output stream of a child to its end, 8 KiB at a time, and hands on
// every line. A line ends at LF; the LF and a CR just before it are dropped. A line that is not
// UTF-8 is decoded with U+FFFD in place of its invalid bytes, and reading goes on, so nothing the
// child writes after it is lost. Text after the last LF is the last line.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "process/child.hpp"

namespace quorv::process {

inline constexpr std::size_t kPumpReadBytes = 8192;

using LineSink = std::function<void(std::string_view line)>;

// Splits bytes into lines as they come; the sink sees each line once, already decoded.
class LineSplitter {
  public:
    explicit LineSplitter(LineSink sink) : sink_(std::move(sink)) {}
    void feed(std::string_view bytes);
    // The end of the stream: the text after the last LF, when there is any.
    void finish();

  private:
    void emit(std::string_view line);

    LineSink sink_;
    std::string partial_;
};

// Reads `stream` to its end; fails only when a read fails (the lines before it were handed on).
boost::asio::awaitable<Status> pump_lines(Descriptor& stream, LineSink sink);

}  // namespace quorv::process
