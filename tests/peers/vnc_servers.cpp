/*
 * Runs a VNC server for tests as child processes, and converts between XWD window dumps and RGBA
 * pixels. The constructor brings up either Xvfb with x11vnc attached to it, or Xvnc, which is X
 * server and VNC server in one. X clients are then started on that display: a picture goes in
 * through write_xwd and xwud, and the screen comes back through xwd and read_xwd. The password
 * file, logs and dumps all live in the server's own temporary folder.
 */
#include "peers/vnc_servers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace quorv::testpeers {

namespace {

// Starts an X server with -displayfd and returns the display number it chose (-1 on failure).
int start_x(std::vector<std::string> argv, Child& child, const std::filesystem::path& log) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;  // inherited by the server on purpose
    argv.push_back("-displayfd");
    argv.push_back(std::to_string(fds[1]));
    // The parent must drop its copy of the write end once the child has one. With that copy open,
    // a server that dies early would never cause end of file on the pipe, and the loop below would
    // sit out the whole limit.
    child = Child::start(argv, {}, log);
    ::close(fds[1]);
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kPeerStartLimit);
    // The number may arrive in pieces, so reading goes on until the newline that ends it; "9" then
    // "9\n" gives 99. The limit applies to each wait, not to their sum.
    while (::poll(&p, 1, static_cast<int>(limit.count())) > 0) {
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    // Timeout, end of file and read errors all end up here with whatever was read; stoi throws on
    // empty text, which becomes -1.
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

// The caller guarantees that at + 3 is inside the vector; read_xwd does so by refusing files under
// 100 bytes before its first call.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Position of the lowest set bit of a colour mask: 0xFF00 gives 8. The test for zero ends the loop
// for an empty mask, which gives 0.
int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1U)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

// Every failed step returns before ready_ is assigned, so a caller has to look at readiness before
// using the server.
VncServer::VncServer(Options options) {
    const auto log = dir_.path() / "server.log";
    port_ = free_port();
    const std::string geometry = std::to_string(options.width) + "x" + std::to_string(options.height);
    std::string password_file;
    if (!options.password.empty()) {
        password_file = (dir_.path() / "passwd").string();
        if (options.x11vnc) {
            if (run({"x11vnc", "-storepasswd", options.password, password_file}).status != 0) return;
        } else {
            // vncpasswd -f reads the password twice from its input and writes the obfuscated file.
            const auto input = dir_.path() / "pw.txt";
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before the shell opens the file.
            std::ofstream(input) << options.password << "\n" << options.password << "\n";
            const auto r =
                run({"sh", "-c", "vncpasswd -f < '" + input.string() + "' > '" + password_file + "'"});
            if (r.status != 0) return;
        }
    }
    if (options.x11vnc) {
        // x11vnc only exports an existing display, so Xvfb must be up, and display_ set, before
        // display() is used in the arguments below.
        display_ = start_x({"Xvfb", "-screen", "0", geometry + "x24", "-nolisten", "tcp"}, x_, log);
        if (display_ < 0) return;
        std::vector<std::string> argv{"x11vnc",     "-display", display(), "-rfbport", std::to_string(port_),
                                      "-localhost", "-forever", "-shared", "-quiet",   "-noxdamage"};
        // With TMP, x11vnc makes a temporary self-signed certificate for this run.
        if (options.ssl) {
            argv.push_back("-ssl");
            argv.push_back("TMP");
        }
        if (password_file.empty()) {
            argv.push_back("-nopw");
        } else {
            argv.push_back("-rfbauth");
            argv.push_back(password_file);
        }
        server_ = Child::start(argv, {}, dir_.path() / "x11vnc.log");
    } else {
        std::string types;
        // Joins the names with commas: "None" and "VncAuth" become "None,VncAuth".
        for (const auto& t : options.security_types) types += (types.empty() ? "" : ",") + t;
        std::vector<std::string> argv{"Xvnc",
                                      "-rfbport",
                                      std::to_string(port_),
                                      "-localhost",
                                      "-interface",
                                      "127.0.0.1",
                                      "-geometry",
                                      geometry,
                                      "-depth",
                                      "24",
                                      "-nolisten",
                                      "tcp",
                                      "-SecurityTypes",
                                      types,
                                      "-AcceptSetDesktopSize",
                                      options.accept_resize ? "1" : "0"};
        if (options.retro) argv.push_back("-retro");
        if (!password_file.empty()) {
            argv.push_back("-PasswordFile");
            argv.push_back(password_file);
        }
        display_ = start_x(argv, x_, log);
        if (display_ < 0) return;
    }
    ready_ = wait_listening(port_);
}

// Stops in reverse order of dependence: clients, then x11vnc, then the X server they are connected
// to. With Xvnc, server_ was never started and x_ is the VNC server itself.
VncServer::~VncServer() {
    clients_.clear();
    server_.stop();
    x_.stop();
}

// A log that does not exist adds nothing, as with x11vnc.log when Xvnc is used. Client output is
// in clients.log and is not included.
std::string VncServer::log() const {
    std::string out;
    for (const char* name : {"server.log", "x11vnc.log"}) {
        std::ifstream in(dir_.path() / name);
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The Child is kept in clients_, so the program belongs to this object until the destructor clears
// the list.
void VncServer::start_client(const std::vector<std::string>& argv) {
    clients_.push_back(Child::start(argv, {{"DISPLAY", display()}}, dir_.path() / "clients.log"));
}

RunResult VncServer::run_tool(const std::vector<std::string>& argv) const {
    return run(argv, {{"DISPLAY", display()}});
}

// Gives an empty image when xwd fails. The shell redirect sends the binary dump to a file, which
// each call overwrites.
XImage VncServer::dump() const {
    const auto file = dir_.path() / "dump.xwd";
    const auto r =
        run({"sh", "-c", "xwd -root -silent -display " + display() + " > '" + file.string() + "'"});
    if (r.status != 0) return {};
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return read_xwd(bytes);
}

// The name serves as both file name and window title, so a second picture of the same name
// overwrites the first one's file.
void VncServer::show_picture(const XImage& picture, const std::string& name) {
    const auto file = dir_.path() / (name + ".xwd");
    const auto bytes = write_xwd(picture, name);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    start_client({"xwud", "-in", file.string(), "-geometry", "+0+0", "-display", display()});
}

// Accepts only ZPixmap dumps (format 2) with 32 bits per pixel; anything else, or a file cut
// short, gives an empty image.
XImage read_xwd(const std::vector<std::uint8_t>& file) {
    if (file.size() < 100) return {};
    const std::uint32_t header_size = be32(file, 0);
    const std::uint32_t format = be32(file, 8);
    const std::uint32_t width = be32(file, 16);
    const std::uint32_t height = be32(file, 20);
    const std::uint32_t byte_order = be32(file, 28);
    const std::uint32_t bpp = be32(file, 44);
    const std::uint32_t line = be32(file, 48);
    const std::uint32_t masks[3] = {be32(file, 56), be32(file, 60), be32(file, 64)};
    const std::uint32_t ncolors = be32(file, 76);
    if (format != 2 || bpp != 32) return {};
    // Pixels follow the header and a colour table of 12 bytes per entry. A 104-byte header with
    // 256 entries puts them at 104 + 3072 = 3176.
    const std::size_t data = header_size + std::size_t{ncolors} * 12;
    if (file.size() < data + std::size_t{line} * height) return {};
    // Filled with 255 because the loop writes only red, green and blue, which leaves alpha opaque.
    XImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = file.data() + data + std::size_t{y} * line + std::size_t{x} * 4;
            const std::uint32_t v =
                byte_order == 0 ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | p[1] << 8 | p[0])
                                : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | p[2] << 8 | p[3]);
            // With mask 0xFF0000, v = 0x00102030 gives red 0x10.
            for (int c = 0; c < 3; ++c)
                image.pixels[(std::size_t{y} * width + x) * 4 + c] =
                    static_cast<std::uint8_t>((v & masks[c]) >> shift_of(masks[c]));
        }
    return image;
}

// Expects tightly packed RGBA. The terminating NUL of the name counts in the header size: "red"
// makes it 100 + 4 = 104.
std::vector<std::uint8_t> write_xwd(const XImage& image, const std::string& name) {
    std::vector<std::uint8_t> out;
    const std::string window_name = name + std::string(1, '\0');
    const std::uint32_t header_size = 100 + static_cast<std::uint32_t>(window_name.size());
    const std::uint32_t fields[25] = {header_size,
                                      7,
                                      2,
                                      24,
                                      image.width,
                                      image.height,
                                      0,
                                      0 /*LSBFirst*/,
                                      32,
                                      0,
                                      32,
                                      32,
                                      image.width * 4,
                                      4 /*TrueColor*/,
                                      0xFF0000,
                                      0xFF00,
                                      0xFF,
                                      8,
                                      256,
                                      0,
                                      image.width,
                                      image.height,
                                      0,
                                      0,
                                      0};
    // Header fields are big-endian, as read_xwd expects; the LSBFirst field describes the pixel
    // data alone.
    for (std::uint32_t f : fields) put32(out, f);
    out.insert(out.end(), window_name.begin(), window_name.end());
    // Testing i + 3 skips an incomplete last pixel and avoids unsigned underflow on an empty
    // image.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        out.push_back(image.pixels[i + 2]);  // blue, green, red, padding (LSB first)
        out.push_back(image.pixels[i + 1]);
        out.push_back(image.pixels[i]);
        out.push_back(0);
    }
    return out;
}

}  // namespace quorv::testpeers
