// The calls and streams waiting on one open engine, so that closing its host ends them at once
// (runtime::CallCloser), and the sentences they end with.
#pragma once

#include <string_view>

#include "runtime/call_closer.hpp"

namespace quorv::container {

inline constexpr std::string_view kHostClosed = "The host was closed before its engine answered.";
// The status line that ends a log or followed files when their host is closed.
inline constexpr std::string_view kHostClosedStream = "The host was closed; nothing more will come.";

using runtime::CallCloser;
using runtime::wait_closed;

}  // namespace quorv::container
