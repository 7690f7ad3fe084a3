/*
 * Brings up a chain of processes in which each step needs the one before: the VNC display gives a
 * display number and a port, the channel server attaches to that display, and the written
 * configuration ties both to xrdp. A step that fails ends the constructor with `ready_` still
 * false, so callers ask `ready()` first. The clipboard methods talk to the display directly
 * through xclip, without passing through xrdp. The destructor takes the chain down from the
 * clients to the display.
 */
#include "peers/xrdp.hpp"

#include <fstream>
#include <thread>

#include "peers/tls_keys.hpp"

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

// `command -v` is built into the shell, hence the `sh`. The name goes in unquoted, so it must be a
// plain word.
bool on_path(const std::string& program) {
    return run({"sh", "-c", "command -v " + program}).status == 0;
}

}  // namespace

std::string xrdp_skip_reason() {
    for (const char* p : {"xrdp", "xrdp-chansrv", "Xvnc", "xclip", "openssl"})
        if (!on_path(p)) return std::string(p) + " is not installed";
    return {};
}

// `port_` stays 0 when the display or the certificate fails, as the port is picked after both.
XrdpServer::XrdpServer(Options options) {
    VncServer::Options vnc;
    vnc.width = options.width;
    vnc.height = options.height;
    vnc_ = std::make_unique<VncServer>(vnc);
    if (!vnc_->ready()) return;
    const fs::path dir = dir_.path();
    fs::create_directories(home());
    // Drops the colon: ":12" becomes "12", which the configuration needs as DISPLAY(12).
    const std::string display_number = display().substr(1);
    // The channel server finds xrdp through /run/xrdp/sockdir, named by the display number.
    fs::create_directories("/run/xrdp/sockdir");
    // HOME and the log path lie in the test's folder, so `log()` and the unmount in the destructor
    // find what this process leaves there.
    chansrv_ = Child::start({"xrdp-chansrv"},
                            {{"DISPLAY", display()},
                             {"HOME", home().string()},
                             {"CHANSRV_LOG_PATH", dir.string()},
                             {"XRDP_SESSION", "1"}},
                            dir / "chansrv.out");
    // A self-signed certificate of its own for TLS (the session's certificate question says yes).
    write_rsa_key(dir / "key.pem", "xrdp");
    // `-subj` answers the questions openssl would otherwise ask on the terminal.
    if (run({"openssl", "req", "-x509", "-key", (dir / "key.pem").string(), "-days", "2", "-subj",
             "/CN=127.0.0.1", "-out", (dir / "cert.pem").string()})
            .status != 0)
        return;
    port_ = free_port();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // xrdp reads the file. `autorun` names the [vnc-display] section below, and the two must stay
    // the same.
    std::ofstream(dir / "xrdp.ini") << "[Globals]\n"
                                       "ini_version=1\n"
                                       "fork=false\n"
                                       "port=tcp://127.0.0.1:"
                                    << port_ << "\n"
                                    << "security_layer=" << options.security_layer << "\n"
                                    << "crypt_level=high\n"
                                       "certificate="
                                    << (dir / "cert.pem").string() << "\n"
                                    << "key_file=" << (dir / "key.pem").string() << "\n"
                                    << "tls_ciphers=HIGH\n"
                                       "allow_channels=true\n"
                                       "autorun=vnc-display\n"
                                       "max_bpp=32\n"
                                       "new_cursors=true\n"
                                       "use_fastpath=both\n"
                                       "\n[Logging]\n"
                                       "LogFile="
                                    << (dir / "xrdp.log").string() << "\n"
                                    << "LogLevel=DEBUG\n"
                                       "EnableSyslog=false\n"
                                       "\n[Channels]\n"
                                       "rdpdr=true\nrdpsnd="
                                    << (options.sound ? "true" : "false")
                                    << "\ndrdynvc=true\ncliprdr=true\nrail=false\nxrdpvr=false\n"
                                       "\n[vnc-display]\n"
                                       "name=vnc\n"
                                       "lib=libvnc.so\n"
                                       "ip=127.0.0.1\n"
                                       "port="
                                    << vnc_->port() << "\n"
                                    << "username=na\n"
                                       "password=na\n"
                                       "chansrvport=DISPLAY("
                                    << display_number << ")\n"
                                    << "enable_dynamic_resizing="
                                    << (options.dynamic_resizing ? "true" : "false") << "\n";
    // `--nodaemon` keeps the server in the process that `xrdp_` holds, so `stop()` reaches it.
    xrdp_ =
        Child::start({"xrdp", "--nodaemon", "--config", (dir / "xrdp.ini").string()}, {}, dir / "xrdp.out");
    ready_ = wait_listening(port_);
}

// The unmount must come after the channel server has stopped and before `dir_`, which holds the
// mount point, is destroyed after this body.
XrdpServer::~XrdpServer() {
    owners_.clear();
    xrdp_.stop();
    chansrv_.stop();
    // A FUSE mount of the channel server may be left behind when it is stopped.
    (void)run({"fusermount", "-u", "-z", (home() / "thinclient_drives").string()});
    vnc_.reset();
}

std::string XrdpServer::log() const {
    std::string out;
    for (const char* name : {"xrdp.log", "xrdp.out", "chansrv.out"})
        out += "--- " + std::string(name) + "\n" + read_file(dir_.path() / name);
    // The channel server's own log is found by the start of its name; "chansrv.out" does not match
    // and is not added twice.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        if (e.path().filename().string().rfind("xrdp-chansrv", 0) == 0)
            out += "--- chansrv log\n" + read_file(e.path());
    // Keeps the end: of 25000 bytes the first 5000 go.
    return out.size() > 20000 ? out.substr(out.size() - 20000) : out;
}

// Each call adds an xclip that takes the selection over from the one before. `-quiet` keeps it in
// the foreground, so the Child holds the process that serves.
void XrdpServer::set_clipboard(const std::string& content, const std::string& target) {
    const fs::path file = dir_.path() / "clip.in";
    std::ofstream(file, std::ios::binary) << content;
    // xclip serves the selection until another client takes it; it is stopped with the server.
    owners_.push_back(
        Child::start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
                     {{"DISPLAY", display()}}, dir_.path() / "xclip.out"));
}

// An owner that never answers would block xclip; `timeout` ends it after 20 s and returns 124.
RunResult XrdpServer::read_clipboard(const std::string& target) const {
    return run({"timeout", "20", "xclip", "-selection", "clipboard", "-t", target, "-o"},
               {{"DISPLAY", display()}});
}

}  // namespace quorv::testpeers
