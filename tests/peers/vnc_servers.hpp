// Test peers for the VNC client: TigerVNC's Xvnc and x11vnc on an Xvfb display, both on 127.0.0.1
// and free ports, plus the X tools the tests use on their displays (xwd dumps, xwud pictures, xdotool).
#pragma once

#include "peers/process.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorv::testpeers {

// A dump of an X display: width × height pixels red, green, blue, 255.
struct XImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

class VncServer {
  public:
    struct Options {
        std::vector<std::string> security_types{"None"};
        std::string password;  // for VncAuth: written with vncpasswd
        std::uint32_t width = 320, height = 240;
        bool accept_resize = true;
        bool retro = false;   // Xvnc -retro: the root window shows the X cursor and the woven background
        bool x11vnc = false;  // x11vnc on an Xvfb display instead of Xvnc (password via -rfbauth)
        bool ssl = false;     // x11vnc -ssl: TLS around the whole connection (a temporary certificate)
    };
    explicit VncServer(Options options);
    ~VncServer();
    VncServer(const VncServer&) = delete;
    VncServer& operator=(const VncServer&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::string display() const { return ":" + std::to_string(display_); }
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string log() const;

    // Runs an X client on the display (argv[0] from PATH) until it is dropped.
    void start_client(const std::vector<std::string>& argv);
    // Runs a tool on the display to its end.
    RunResult run_tool(const std::vector<std::string>& argv) const;
    // The display's root window now (xwd).
    XImage dump() const;
    // Shows a picture (red, green, blue, padding) at the top left corner in a window named `name` (xwud).
    void show_picture(const XImage& picture, const std::string& name);

  private:
    TempDir dir_{"quorv-vnc"};
    Child x_;       // Xvnc, or Xvfb for x11vnc
    Child server_;  // x11vnc
    std::vector<Child> clients_;
    std::uint16_t port_ = 0;
    int display_ = -1;
    bool ready_ = false;
};

// XWD files (ZPixmap, 24 bits in 32, TrueColor).
XImage read_xwd(const std::vector<std::uint8_t>& file);
std::vector<std::uint8_t> write_xwd(const XImage& image, const std::string& name);

}  // namespace quorv::testpeers
