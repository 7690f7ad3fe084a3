#include "platform/serial_ports.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace quorv::platform {

namespace fs = std::filesystem;

namespace {

// The last segment of where the link at `link` points; empty when it is no link.
std::string link_target_name(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    return target.filename().string();
}

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The product name of the USB device that `device` (an interface, or a device below one)
// belongs to: the nearest folder above it with a "product" attribute.
std::string usb_product(const fs::path& device, const fs::path& sysfs) {
    std::error_code ec;
    fs::path at = fs::canonical(device, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(sysfs, ec);
    for (int depth = 0; depth < 4 && !at.empty() && at != root && at != at.root_path(); ++depth) {
        if (fs::exists(at / "product", ec)) return attribute(at / "product");
        at = at.parent_path();
    }
    return {};
}

// 8250-family ports are listed whether or not a UART answers; the kernel's port type 0 means none.
bool is_empty_8250(const fs::path& tty, const std::string& driver) {
    if (driver != "serial8250" && driver != "port") return false;
    return attribute(tty / "type") == "0";
}

}  // namespace

Result<std::vector<SerialPortInfo>> list_serial_ports(const SerialPortRoots& roots) {
    const fs::path class_dir = roots.sysfs / "class" / "tty";
    std::error_code ec;
    fs::directory_iterator it(class_dir, ec);
    if (ec) return make_error(Errc::io, class_dir.string() + ": " + ec.message());
    std::vector<SerialPortInfo> ports;
    for (const fs::directory_entry& entry : it) {
        const fs::path& tty = entry.path();
        const fs::path device = tty / "device";
        if (!fs::exists(device, ec)) continue;
        const std::string subsystem = link_target_name(device / "subsystem");
        const std::string driver = link_target_name(device / "driver");
        if (is_empty_8250(tty, driver)) continue;
        SerialPortInfo info;
        info.name = (roots.dev / tty.filename()).string();
        if (subsystem == "usb" || subsystem == "usb-serial") {
            info.kind = SerialPortKind::usb;
            info.product = usb_product(device, roots.sysfs);
        } else if (subsystem == "pci") {
            info.kind = SerialPortKind::pci;
        } else if (subsystem == "bluetooth" || tty.filename().string().starts_with("rfcomm")) {
            info.kind = SerialPortKind::bluetooth;
        }
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

}  // namespace quorv::platform
