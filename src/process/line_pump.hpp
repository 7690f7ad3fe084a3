// The line pump: reads one output stream of a child to its end, 8 KiB at a time, and hands on
// every line as the line splitter cuts it (process/line_splitter.hpp).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>

#include "core/result.hpp"
#include "process/child.hpp"
#include "process/line_splitter.hpp"

namespace quorv::process {

inline constexpr std::size_t kPumpReadBytes = 8192;

// Reads `stream` to its end; fails only when a read fails (the lines before it were handed on).
boost::asio::awaitable<Status> pump_lines(Descriptor& stream, LineSink sink);

}  // namespace quorv::process
