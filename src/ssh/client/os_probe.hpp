// The remote operating system of a live connection, as its two probes tell it: the ID of
// /etc/os-release, else the kernel name of uname -s, else "linux".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/base/live.hpp"

namespace quorv::ssh::client {

inline constexpr std::string_view kOsReleaseProbe = "cat /etc/os-release 2>/dev/null";
inline constexpr std::string_view kUnameProbe = "uname -s 2>/dev/null";
inline constexpr std::string_view kFallbackOs = "linux";

// The first "ID=" line (lines end at LF; a CR before it is dropped) whose value, trimmed and without
// the double quotes at its ends, is not empty; lower case. ID_LIKE and other keys never match.
std::optional<std::string> os_from_release(std::string_view text);

// The trimmed, lower-cased output of uname -s; none when it is empty.
std::optional<std::string> os_from_uname(std::string_view text);

// Runs the probes on `handle` in turn, each on its own exec channel; a probe that fails or says
// nothing passes on to the next. Never fails: the fallback is kFallbackOs.
boost::asio::awaitable<std::string> detect_os(std::shared_ptr<SharedConnection> handle);

}  // namespace quorv::ssh::client
