// The command texts a host is measured with: the separator line between the sections of a
// script's output, the two snapshot commands run on their own over SSH, the script that reads
// memory, disk and users over SSH, and the script that does all of it in one run on a WSL
// distribution. The texts are sent byte for byte; their lengths are checked here.
#pragma once

#include <string>
#include <string_view>

namespace quorv::monitoring {

inline constexpr std::string_view kSectionSeparator = "===QUORV_SEP===";

// The first line of /proc/stat (its error output is left as it is).
inline constexpr std::string_view kCpuSnapshotCommand = "head -1 /proc/stat";
// The kernel's table of interface counters.
inline constexpr std::string_view kNetSnapshotCommand = "cat /proc/net/dev 2>/dev/null";

// Memory, disk use of "/" and the logged-in users, one section each.
inline constexpr std::string_view kLightSamplingScript =
    "cat /proc/meminfo 2>/dev/null; echo '===QUORV_SEP==='; df -P / 2>/dev/null; echo '===QUORV_SEP==='; "
    "w -hs 2>/dev/null || who 2>/dev/null";

// Two CPU lines and two interface tables half a second apart, then the light script's three
// sections: seven sections in all.
inline constexpr std::string_view kFullSamplingScript =
    "c1=$(head -1 /proc/stat 2>/dev/null); n1=$(cat /proc/net/dev 2>/dev/null); sleep 0.5; "
    "c2=$(head -1 /proc/stat 2>/dev/null); n2=$(cat /proc/net/dev 2>/dev/null); "
    "echo \"$c1\"; echo '===QUORV_SEP==='; echo \"$c2\"; echo '===QUORV_SEP==='; "
    "echo \"$n1\"; echo '===QUORV_SEP==='; echo \"$n2\"; echo '===QUORV_SEP==='; "
    "cat /proc/meminfo 2>/dev/null; echo '===QUORV_SEP==='; df -P / 2>/dev/null; echo '===QUORV_SEP==='; "
    "w -hs 2>/dev/null || who 2>/dev/null";

static_assert(kSectionSeparator.size() == 15);
static_assert(kCpuSnapshotCommand.size() == 18);
static_assert(kNetSnapshotCommand.size() == 29);
static_assert(kLightSamplingScript.size() == 136);
static_assert(kFullSamplingScript.size() == 441);
static_assert(kFullSamplingScript.ends_with(kLightSamplingScript));

// A line of our own printed before each command's output: a login that prints text of its own (a
// banner, a message of the day) prints it before this line, and the parsers read only after it.
inline constexpr std::string_view kSampleMarker = "===QUORV_SAMPLE===";

// `command` as it is sent: the marker line first, then the command byte for byte.
inline std::string marked(std::string_view command) {
    std::string text = "echo '";
    text.append(kSampleMarker).append("'; ").append(command);
    return text;
}

// The sections of one run of each script.
inline constexpr std::size_t kLightSections = 3;
inline constexpr std::size_t kFullSections = 7;

}  // namespace quorv::monitoring
