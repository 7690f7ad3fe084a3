// Test peer: xrdp in front of an Xvnc display, with xrdp's channel server (xrdp-chansrv) on that
// display for the clipboard and the drives. Everything runs as an ordinary process of the test on
// 127.0.0.1 with its own configuration, log folder and free port; no login manager, no PAM: xrdp's
// VNC module logs straight into the display. The clipboard of the display is reached with xclip.
// With sound on, what the display's session plays goes to the client (peers/xrdp_sound.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "peers/vnc_servers.hpp"

namespace quorv::testpeers {

// Why an xrdp peer cannot run here ("" when it can).
std::string xrdp_skip_reason();

class XrdpServer {
  public:
    struct Options {
        // "negotiate" (TLS for a client that asks for it, as users connect), "tls" or "rdp".
        std::string security_layer = "negotiate";
        std::uint32_t width = 800, height = 600;
        // Whether xrdp offers Display Control and resizes the Xvnc display when a client asks.
        bool dynamic_resizing = true;
        // Whether xrdp offers the audio output channel (the channel server then takes the
        // session's sound on its socket, peers/xrdp_sound.hpp).
        bool sound = false;
    };
    explicit XrdpServer(Options options);
    ~XrdpServer();
    XrdpServer(const XrdpServer&) = delete;
    XrdpServer& operator=(const XrdpServer&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::string display() const { return vnc_->display(); }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The server's TLS certificate (PEM).
    std::filesystem::path certificate_file() const { return dir_.path() / "cert.pem"; }
    // The channel server's home: xrdp mounts the files pasted into the session below it.
    std::filesystem::path home() const { return dir_.path() / "home"; }
    // xrdp's and the channel server's logs (for failure messages).
    std::string log() const;

    // The display's clipboard: puts `content` there as `target` (xclip keeps serving it), or reads
    // it (empty with a failed status when the owner does not answer).
    void set_clipboard(const std::string& content, const std::string& target = "UTF8_STRING");
    RunResult read_clipboard(const std::string& target = "UTF8_STRING") const;

  private:
    TempDir dir_{"quorv-xrdp"};
    std::unique_ptr<VncServer> vnc_;
    Child chansrv_;
    Child xrdp_;
    std::vector<Child> owners_;  // xclip serving what set_clipboard put there
    std::uint16_t port_ = 0;
    bool ready_ = false;
};

}  // namespace quorv::testpeers
