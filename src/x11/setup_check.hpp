// The connection set-up request an X client sends first, as an X11 channel carries it: the
// forwarding's fake cookie must be in it, and the real cookie goes in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "x11/credentials.hpp"

namespace quorv::x11 {

struct SetupIncomplete {};
struct SetupReady {
    std::size_t length = 0;  // of the whole request, now with the real cookie
};
struct SetupRefused {
    std::string reason;
};
using SetupOutcome = std::variant<SetupIncomplete, SetupReady, SetupRefused>;

// Longest request: 12 bytes of header and two 16-bit lengths, each padded to four.
inline constexpr std::size_t kMaxSetupRequest = 12 + 65536 + 65536;

// Looks at the bytes gathered so far. Ready rewrites the authorisation data in place. The cookie
// comparison takes the same time wherever the bytes differ.
SetupOutcome check_x11_setup(std::vector<std::uint8_t>& gathered, const X11Record& forwarding);

}  // namespace quorv::x11
