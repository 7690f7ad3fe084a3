// The port list on a sysfs tree laid out like the kernel's, and the error texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/records.hpp"
#include "serial/port.hpp"
#include "support/temp_home.hpp"

namespace quorv::serial {
namespace {

namespace fs = std::filesystem;

// Builds the part of a sysfs tree that the port list reads: class/tty entries, device folders, and
// the links from a device to its subsystem and driver. The tree starts with an empty class/tty,
// which stands for a machine without ports.
class FakeSysfs {
  public:
    FakeSysfs() { fs::create_directories(root() / "class" / "tty"); }
    fs::path root() const { return home.root() / "sys"; }

    // /sys/class/tty/<name>/device -> the device folder, with its subsystem and driver links.
    fs::path add_tty(const std::string& name, const std::string& device_path, const std::string& subsystem,
                     const std::string& driver = {}) {
        fs::path tty = root() / "class" / "tty" / name;
        fs::create_directories(tty);
        const fs::path device = root() / device_path;
        fs::create_directories(device);
        fs::create_directories(root() / "bus" / subsystem);
        // A relative link target counts from the folder that holds the link, so the links stay
        // inside the fake tree. For ttyS0 this one reads
        // ../../../devices/platform/serial8250/ttyS0.
        fs::create_symlink(fs::relative(device, tty), tty / "device");
        fs::create_symlink(fs::relative(root() / "bus" / subsystem, device), device / "subsystem");
        if (!driver.empty()) {
            fs::create_directories(root() / "bus" / subsystem / "drivers" / driver);
            fs::create_symlink(fs::relative(root() / "bus" / subsystem / "drivers" / driver, device),
                               device / "driver");
        }
        // This is the class/tty folder, not the device folder, so an attribute written to the
        // returned path lands beside the device link.
        return tty;
    }
    void attribute(const fs::path& at, const std::string& name, const std::string& value) {
        test::write_file(at / name, value + "\n");
    }

  private:
    test::TempHome home;
};

TEST(SerialPortList, KindsAndNamesOfAFakeMachine) {
    FakeSysfs sys;
    // An FTDI adapter: the tty hangs below the USB interface, whose device names its product.
    sys.add_tty("ttyUSB0", "devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    // The product sits two levels above the device folder of ttyUSB0, so the name is found only by
    // looking further up the tree.
    sys.attribute(sys.root() / "devices/pci0000:00/usb1/1-1", "product", "FT232R USB UART");
    // A CDC modem whose device reports no product.
    sys.add_tty("ttyACM0", "devices/pci0000:00/usb1/1-2/1-2:1.0", "usb", "cdc_acm");
    sys.add_tty("ttyS4", "devices/pci0000:00/0000:00:16.3", "pci", "serial");
    // Has no driver link; the subsystem alone has to give the kind.
    sys.add_tty("rfcomm0", "devices/virtual/bt/rfcomm0", "bluetooth");
    // Two legacy ports: one without a UART (left out), one with.
    const fs::path s0 = sys.add_tty("ttyS0", "devices/platform/serial8250/ttyS0", "platform", "serial8250");
    // The type value alone separates the two legacy ports, which otherwise have the same layout: 0
    // drops ttyS0, while 4 keeps ttyS1 with an unknown kind.
    sys.attribute(s0, "type", "0");
    const fs::path s1 = sys.add_tty("ttyS1", "devices/platform/serial8250/ttyS1", "platform", "serial8250");
    sys.attribute(s1, "type", "4");
    // A virtual console: no device behind it.
    fs::create_directories(sys.root() / "class/tty/tty1");

    // The second value is put in front of the names, so ttyS1 becomes /dev/ttyS1. No such device
    // has to exist.
    auto ports = list_serial_ports({sys.root(), "/dev"});
    ASSERT_TRUE(ports) << ports.error().message;
    // Five of the seven entries come out, sorted by name and not in the order they were added:
    // ttyUSB0 was created first and is listed last.
    EXPECT_EQ(records::to_json(*ports),
              R"([{"name":"/dev/rfcomm0","description":"Bluetooth","port_type":"bluetooth"},)"
              R"({"name":"/dev/ttyACM0","description":"USB - Unknown","port_type":"usb"},)"
              R"({"name":"/dev/ttyS1","description":"Unknown","port_type":"unknown"},)"
              R"({"name":"/dev/ttyS4","description":"PCI","port_type":"pci"},)"
              R"({"name":"/dev/ttyUSB0","description":"USB - FT232R USB UART","port_type":"usb"}])");
}

TEST(SerialPortList, AMachineWithoutPortsListsNothingAndAMissingClassFails) {
    FakeSysfs sys;
    auto none = list_serial_ports({sys.root(), "/dev"});
    ASSERT_TRUE(none);
    // An existing but empty class folder is a success with an empty list; only a tree without that
    // folder is an error.
    EXPECT_TRUE(none->empty());
    auto missing = list_serial_ports({sys.root() / "nowhere", "/dev"});
    ASSERT_FALSE(missing);
    // Only the prefix is compared, which leaves the reason after it open.
    EXPECT_TRUE(missing.error().message.starts_with("Enumeration failed: ")) << missing.error().message;
}

TEST(SerialErrors, ShownTexts) {
    struct Case {
        SerialErrorKind kind;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {SerialErrorKind::AlreadyOpen, "/dev/ttyUSB0", "Port already open: /dev/ttyUSB0"},
        {SerialErrorKind::NotOpen, "COM3", "Port not open: COM3"},
        {SerialErrorKind::Io, "Send failed: channel closed", "IO error: Send failed: channel closed"},
        {SerialErrorKind::Enumeration, "no sysfs", "Enumeration failed: no sysfs"},
    };
    for (const Case& c : cases) EXPECT_EQ(serial_error(c.kind, c.text).message, c.shown);
}

}  // namespace
}  // namespace quorv::serial
