// Test peer: FreeRDP's shadow server sharing an Xvfb display, both started by the test on
// 127.0.0.1 with their own folder, stopped (by pid) when dropped. The server's certificate is
// self-signed or issued by a test CA made here; NLA logins check a SAM file made with winpr-hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::rdp::testing {

// Why these tests cannot run here ("" when they can).
std::string shadow_skip_reason();

// An Xvfb display of its own.
class XDisplay {
  public:
    static std::unique_ptr<XDisplay> start(int width, int height);
    const std::string& name() const { return name_; }  // ":N"
    int width() const { return width_; }
    int height() const { return height_; }
    // Runs an X program on this display to its end.
    testpeers::RunResult run(const std::vector<std::string>& argv) const;
    // Starts an X program on this display, its output into `log`.
    testpeers::Child start_client(const std::vector<std::string>& argv,
                                  const std::filesystem::path& log) const;

  private:
    std::string name_;
    int width_ = 0;
    int height_ = 0;
    testpeers::Child xvfb_;
};

enum class ServerCertificate { SelfSigned, FromTestCa };

struct ShadowOptions {
    ServerCertificate certificate = ServerCertificate::SelfSigned;
    std::string security = "tls";         // "tls" or "nla"
    std::optional<std::string> nla_user;  // with its password below: NLA logins
    std::string nla_password;
    int width = 640;
    int height = 480;
};

class ShadowServer {
  public:
    static std::unique_ptr<ShadowServer> start(ShadowOptions options = {});
    ~ShadowServer();

    std::uint16_t port() const { return port_; }
    XDisplay& display() { return *display_; }
    // The test CA's certificate (PEM), for SSL_CERT_FILE.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& dir() const { return dir_->path(); }
    // The pixel (x, y) of the pattern painted by paint_pattern(), as 0x00RRGGBB.
    static std::uint32_t pattern_pixel(int x, int y);
    // Paints the pattern as the display's root window background.
    void paint_pattern();
    // The server's log so far (for failure messages).
    std::string log_tail() const;

  private:
    std::unique_ptr<testpeers::TempDir> dir_;
    std::unique_ptr<XDisplay> display_;
    testpeers::Child shadow_;
    std::uint16_t port_ = 0;
    std::filesystem::path ca_file_;
};

}  // namespace quorv::rdp::testing
