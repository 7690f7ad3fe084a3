/*
 * Builds a throwaway RDP server for tests: a private folder, a certificate, a virtual X display,
 * then a FreeRDP shadow process that shares that display. ShadowServer::start runs these steps in
 * that order because each one feeds the next, and a failing step throws with the failing tool's
 * output or the server's log. A test can then paint a computed pattern on the display and compare
 * what a client receives with pattern_pixel, which needs no stored image.
 */
#include "shadow_peer.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "peers/tls_keys.hpp"

namespace quorv::rdp::testing {

namespace fs = std::filesystem;
using testpeers::Child;
using testpeers::run;
using testpeers::write_rsa_key;

namespace {

// The name is pasted unquoted into a shell command, so pass plain program names only.
bool on_path(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}).status == 0;
}

void must(const testpeers::RunResult& r, const std::string& what) {
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.output);
}

// A CA and a server certificate for 127.0.0.1 issued by it, or a self-signed one.
void make_certificate(const fs::path& dir, const fs::path& crt, const fs::path& key, ServerCertificate kind,
                      fs::path& ca_file) {
    const std::string d = dir.string();
    // This branch returns without touching `ca_file`, so ShadowServer::ca_file() stays an empty
    // path for a self-signed server.
    if (kind == ServerCertificate::SelfSigned) {
        write_rsa_key(key, "shadow-self");
        must(run({"openssl", "req", "-x509", "-key", key.string(), "-days", "2", "-subj", "/CN=quorv-shadow",
                  "-out", crt.string()}),
             "self-signed certificate");
        return;
    }
    ca_file = dir / "ca.pem";
    write_rsa_key(dir / "ca.key", "shadow-ca");
    must(run({"openssl", "req", "-x509", "-key", d + "/ca.key", "-days", "2", "-subj", "/CN=Quorv Test CA",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign,cRLSign", "-out", ca_file.string()}),
         "test CA");
    write_rsa_key(key, "shadow-server");
    must(run({"openssl", "req", "-new", "-key", key.string(), "-subj", "/CN=127.0.0.1", "-out",
              d + "/server.csr"}),
         "server request");
    // The names a client checks come from this file, not from the request, which carries only a
    // subject. The temporary stream closes at the end of the statement, so the text is on disk
    // before openssl reads it.
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                      "extendedKeyUsage=serverAuth\n";
    must(run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", ca_file.string(), "-CAkey",
              d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out",
              crt.string()}),
         "server certificate");
}

}  // namespace

std::string shadow_skip_reason() {
    for (const char* p : {"freerdp-shadow-cli", "Xvfb", "openssl", "winpr-hash", "display", "xev", "xdotool"})
        if (!on_path(p)) return std::string(p) + " is not installed";
    return {};
}

namespace {

// True when display `n` is taken: its lock file, its socket file, or its abstract socket (which X
// clients try first, so a server of another mount namespace would answer in our server's place).
bool display_taken(int n) {
    const std::string number = std::to_string(n);
    if (fs::exists("/tmp/.X11-unix/X" + number) || fs::exists("/tmp/.X" + number + "-lock")) return true;
    std::ifstream unix_sockets("/proc/net/unix");
    const std::string abstract = "@/tmp/.X11-unix/X" + number;
    for (std::string line; std::getline(unix_sockets, line);) {
        // Compares the end of the line, so the whole number has to match: looking for X300, a line
        // ending in X300 counts and one ending in X3000 does not.
        if (line.size() >= abstract.size() &&
            line.compare(line.size() - abstract.size(), abstract.size(), abstract) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::start(int width, int height) {
    // Mixing the process id with the clock makes test processes started together unlikely to try
    // the same display numbers.
    std::mt19937 rng(static_cast<unsigned>(getpid()) ^
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The remainder is 0 to 699, giving displays :300 to :999. A taken number uses up one of
        // the 20 attempts.
        const int n = 300 + static_cast<int>(rng() % 700);
        if (display_taken(n)) continue;
        auto display = std::make_unique<XDisplay>();
        display->name_ = ":" + std::to_string(n);
        display->width_ = width;
        display->height_ = height;
        display->xvfb_ = Child::start(
            {"Xvfb", display->name_, "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"});
        const auto end = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        // Another process can take the number between the check above and Xvfb's start. If Xvfb
        // exits or the time runs out, the outer loop goes on with a new number.
        while (display->xvfb_.running() && std::chrono::steady_clock::now() < end) {
            // Ours answers, with our size (a server of the same number elsewhere would not).
            auto info = display->run({"xdpyinfo"});
            if (info.status == 0 &&
                info.output.find("dimensions:    " + size + " pixels") != std::string::npos)
                return display;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

testpeers::RunResult XDisplay::run(const std::vector<std::string>& argv) const {
    return testpeers::run(argv, {{"DISPLAY", name_}});
}

Child XDisplay::start_client(const std::vector<std::string>& argv, const fs::path& log) const {
    return Child::start(argv, {{"DISPLAY", name_}}, log);
}

std::unique_ptr<ShadowServer> ShadowServer::start(ShadowOptions options) {
    auto server = std::unique_ptr<ShadowServer>(new ShadowServer());
    server->dir_ = std::make_unique<testpeers::TempDir>("quorv-rdp-shadow");
    const fs::path dir = server->dir_->path();
    // XDG_CONFIG_HOME is set to `config` in this folder further down, so the server finds this key
    // pair instead of the user's own.
    const fs::path config = dir / "config" / "freerdp" / "shadow";
    fs::create_directories(config);
    make_certificate(dir, config / "shadow.crt", config / "shadow.key", options.certificate,
                     server->ca_file_);
    server->display_ = XDisplay::start(options.width, options.height);
    server->port_ = testpeers::free_port();
    std::vector<std::string> argv = {"freerdp-shadow-cli", "/port:" + std::to_string(server->port_),
                                     "/bind-address:127.0.0.1", "/sec:" + options.security};
    // A user name only adds the SAM file; it does not change `security`, so a caller wanting NLA
    // sets that to "nla" as well.
    if (options.nla_user) {
        auto hash = run({"winpr-hash", "-u", *options.nla_user, "-p", options.nla_password, "-f", "sam"});
        must(hash, "winpr-hash");
        std::ofstream(dir / "sam") << hash.output;
        argv.push_back("/sam-file:" + (dir / "sam").string());
    }
    // No PAM check of the logon after the connection: NLA checks the SAM file, TLS checks nothing.
    argv.push_back("-auth");
    server->shadow_ = Child::start(argv,
                                   {{"DISPLAY", server->display_->name()},
                                    {"HOME", dir.string()},
                                    {"XDG_CONFIG_HOME", (dir / "config").string()}},
                                   dir / "shadow.log");
    // The message is built before unwinding destroys `server`, so the log file still exists when
    // log_tail() reads it.
    if (!testpeers::wait_listening(server->port_))
        throw std::runtime_error("freerdp-shadow-cli did not listen: " + server->log_tail());
    return server;
}

ShadowServer::~ShadowServer() {
    // Runs before any member is destroyed, so the server stops while its display and folder still
    // exist.
    shadow_.stop();
}

std::string ShadowServer::log_tail() const {
    std::ifstream in(dir() / "shadow.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the last 4000 bytes; a log that is missing or empty gives an empty string.
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

std::uint32_t ShadowServer::pattern_pixel(int x, int y) {
    // Each channel wraps at 256. Pixel (100, 50) has red 700 & 0xFF = 188, green 250 and blue 100
    // ^ 50 = 86, so the result is 0xBCFA56.
    const std::uint32_t r = static_cast<std::uint32_t>(x * 7) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(y * 5) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>(x ^ y) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

void ShadowServer::paint_pattern() {
    const int w = display_->width();
    const int h = display_->height();
    const fs::path file = dir() / "pattern.ppm";
    {
        // The enclosing block closes the file, so all pixels are flushed before `display` opens
        // it.
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = pattern_pixel(x, y);
                // The casts keep the low eight bits, which leaves red, green and blue in the byte
                // order that binary PPM expects.
                const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                                     static_cast<char>(p)};
                out.write(rgb, 3);
            }
    }
    // display(1) sets the root background and ends; its exit status is not a verdict.
    (void)display_->run({"display", "-window", "root", file.string()});
}

}  // namespace quorv::rdp::testing
