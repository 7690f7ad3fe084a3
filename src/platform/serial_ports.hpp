// The serial ports of this machine, found in sysfs: every tty with a device behind it, by the kind
// of bus it hangs on. The sysfs and device roots are parameters so that tests can lay out a tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorv::platform {

enum class SerialPortKind { usb, pci, bluetooth, unknown };

struct SerialPortInfo {
    std::string name;  // the device path that opening takes, such as "/dev/ttyUSB0"
    SerialPortKind kind = SerialPortKind::unknown;
    std::string product;  // USB only: the device's product name; empty when it reports none
};

struct SerialPortRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
};

// The ports in name order. 8250-family ports whose UART the kernel did not find are left out
// (every PC reports a row of them). Fails only when the tty class cannot be read.
Result<std::vector<SerialPortInfo>> list_serial_ports(const SerialPortRoots& roots = {});

}  // namespace quorv::platform
