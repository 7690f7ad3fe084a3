// Display names as DISPLAY and the X11 request carry them ("host:N.S", ":N", "unix:N"): their
// number, their screen, the form xauth looks them up by, and where a connection to them goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::x11 {

// True when every character is an ASCII letter or digit or one of ":", "/", ".", "-" and "_".
bool display_is_safe(std::string_view display);

// The number after the last ':' up to the first '.' after it: an optional '+' and decimal digits
// fitting 32 bits; nullopt otherwise (no ':', empty, a sign alone, another character, overflow).
std::optional<std::uint32_t> display_number(std::string_view display);

// The screen after the first '.' behind the last ':'; 0 when there is none or it is no number.
std::uint32_t display_screen(std::string_view display);

// The name xauth knows the display by: "localhost:N" becomes "unix:N"; others stay as they are.
std::string xauth_display(std::string_view display);

// Where a connection to a display goes. A local display (":N", "unix:N") is reached through its
// Unix socket, "X<N>" in the socket folder, trying the abstract name first as the X libraries do;
// any named host through TCP port 6000 + N.
struct DisplayEndpoint {
    enum class Kind { unix_socket, tcp };
    Kind kind = Kind::tcp;
    std::uint32_t number = 0;
    std::string host;        // tcp: the host to resolve
    std::uint16_t port = 0;  // tcp: 6000 + number
};

// The sentences name the fault: "cannot parse display number in \"<display>\"" or "display number
// too large" (a TCP port past 65535).
Result<DisplayEndpoint> display_endpoint(std::string_view display);

// The folder of the local displays' sockets.
inline constexpr std::string_view kX11SocketFolder = "/tmp/.X11-unix";

}  // namespace quorv::x11
