// The X server of this computer when DISPLAY is not set: a known X server already serving the
// probed display (by default :0) through its Unix socket or, failing that, on TCP. Quorv starts no
// X server of its own here: remote windows belong on the desktop, and a server of its own would
// show them nowhere.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "x11/display.hpp"
#include "x11/procfs.hpp"

namespace quorv::x11 {

struct XServerInfo {
    std::string display;                              // ":N" (Unix socket) or "127.0.0.1:N" (TCP)
    std::optional<std::vector<std::uint8_t>> cookie;  // a server started here (none on this system)
    std::optional<std::filesystem::path> auth_file;
    std::optional<std::filesystem::path> xauth_path;
};

// Where the probe looks: tests point it at their own X server's display number.
struct DisplayProbe {
    std::uint32_t number = 0;
    std::filesystem::path socket_folder = std::filesystem::path(kX11SocketFolder);
    std::filesystem::path proc_root = std::filesystem::path(kProcRoot);
};

inline constexpr std::string_view kNoXServer =
    "no X server on this computer: X11 forwarding needs a desktop session (DISPLAY is not set)";

// Fails with kNoXServer when nothing known serves the display; something unknown on it is logged
// at warning level and not used.
boost::asio::awaitable<Result<XServerInfo>> get_local_x_server(DisplayProbe probe = {});

}  // namespace quorv::x11
