// The relay of a started child: both output streams read line by line to their ends and the exit
// awaited side by side, so the caller's closing line can come after every output line. Reading
// goes on past lines that are not UTF-8 (the pump decodes them with U+FFFD), so a child never
// blocks on a full pipe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "process/child.hpp"

namespace quorv::process {

// Gets every line with the stream it came on ("stdout" or "stderr").
using StreamLineSink = std::function<void(std::string_view stream, std::string_view line)>;

// The exit code once both pipes have ended and the child has exited; a failed wait is the error.
// A read failure ends that stream's lines only.
boost::asio::awaitable<Result<int>> relay_until_exit(Child& child, StreamLineSink sink);

}  // namespace quorv::process
