// The serial commands through the dispatcher against socat pty pairs: one end is the port the
// commands open, the test holds the other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "peers/process.hpp"
#include "platform/serial_line.hpp"
#include "serial/port.hpp"
#include "state/app_state.hpp"
#include "stream/pumped_connection.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/test_app.hpp"
#include "support/test_shell.hpp"
#include "text/utf8.hpp"

namespace quorv::serial {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// A socat pty pair with links `port` (the commands' side) and `peer` (the test's side).
class PtyPair {
  public:
    explicit PtyPair(const std::string& port_name = "port")
        : port(dir.path() / port_name), peer(dir.path() / "peer") {
        child = testpeers::Child::start(
            {"socat", "pty,raw,echo=0,link=" + port.string(), "pty,raw,echo=0,link=" + peer.string()});
        for (int i = 0; i < 6000 && !(fs::exists(port) && fs::exists(peer)); ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(50ms);  // the transfer loop starts just after the links
        peer_fd = ::open(peer.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyPair() {
        if (peer_fd >= 0) ::close(peer_fd);
    }
    void peer_write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(peer_fd, bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // What the peer receives until `size` bytes are there or `limit` passes.
    std::string peer_read(std::size_t size, std::chrono::milliseconds limit = 30s) const {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[65536];
        while (got.size() < size && std::chrono::steady_clock::now() < end) {
            pollfd p{peer_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(peer_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void kill_peer() { child.stop(); }

    testpeers::TempDir dir{"quorvserial"};
    fs::path port;
    fs::path peer;
    testpeers::Child child;
    int peer_fd = -1;
};

class SerialCommandsTest : public ::testing::Test {
  protected:
    test::TestApp app;
    std::shared_ptr<test::TestShell>& shell = app.shell;

    test::Answer open(const std::string& name, std::uint32_t baud = 115200) {
        return shell->call("serial_open",
                           json::serialize(json::object{{"portName", name}, {"baudRate", baud}}));
    }
    test::Answer send(const std::string& name, const std::string& data) {
        return shell->call("serial_send", json::serialize(json::object{{"portName", name}, {"data", data}}));
    }
    test::Answer close(const std::string& name) {
        return shell->call("serial_close", json::serialize(json::object{{"portName", name}}));
    }
    // Every "serial-data-<name>" payload so far, joined.
    std::string received(const std::string& name) const {
        std::string all;
        for (const test::RecordedEvent& e : shell->events())
            if (e.name == "serial-data-" + name) all += json::value_to<std::string>(json::parse(e.payload));
        return all;
    }
    std::string wait_received(const std::string& name, std::size_t size,
                              std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string got = received(name);
        while (got.size() < size && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            got = received(name);
        }
        return got;
    }
};

std::string every_code_point() {
    std::string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) text::append_utf8(all, c);
    return all;
}

// This machine's list, through the dispatcher: an array of rows with the three keys (empty on a
// machine without serial ports; the legacy ports without a UART are not rows).
TEST_F(SerialCommandsTest, TheListOfThisMachine) {
    const test::Answer list = shell->call("serial_list_ports");
    ASSERT_TRUE(list.resolved) << list.json;
    const json::value rows = json::parse(list.json);
    ASSERT_TRUE(rows.is_array()) << list.json;
    for (const json::value& row : rows.as_array()) {
        EXPECT_EQ(row.as_object().size(), 3u) << list.json;
        const std::string type = json::value_to<std::string>(row.at("port_type"));
        EXPECT_TRUE(type == "usb" || type == "pci" || type == "bluetooth" || type == "unknown") << type;
        EXPECT_TRUE(json::value_to<std::string>(row.at("name")).starts_with("/dev/")) << list.json;
    }
}

TEST_F(SerialCommandsTest, EveryCodePointGoesBothWays) {
    PtyPair pair;
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    const std::string all = every_code_point();

    // Out: the string's UTF-8 bytes, unchanged, in the order sent.
    std::thread reader([&] { EXPECT_TRUE(pair.peer_read(all.size(), 60s) == all); });
    constexpr std::size_t kPiece = 256 * 1024;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = std::min(all.size(), at + kPiece);
        while (end < all.size() && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) ++end;
        ASSERT_TRUE(send(name, all.substr(at, end - at)).resolved);
        at = end;
    }
    reader.join();

    // In: read in 1 KiB pieces that split characters everywhere, and every one arrives whole.
    pair.peer_write(all);
    const std::string got = wait_received(name, all.size(), 60s);
    EXPECT_EQ(got.size(), all.size());
    EXPECT_TRUE(got == all);
    EXPECT_TRUE(close(name).resolved);
}

TEST_F(SerialCommandsTest, ACharacterSplitBetweenReadsArrivesWholeAndABadByteAsReplacement) {
    PtyPair pair;
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    pair.peer_write("\xE2\x82");
    std::this_thread::sleep_for(300ms);  // two reads for certain
    pair.peer_write("\xAC!");
    EXPECT_EQ(wait_received(name, 4), "\u20AC!");
    pair.peer_write("\xFFz");
    EXPECT_EQ(wait_received(name, 8), "\u20AC!\uFFFDz");
    EXPECT_TRUE(close(name).resolved);
}

TEST_F(SerialCommandsTest, OpenTwiceSendAndCloseUnknownPortsAndWhatIsNoTerminal) {
    PtyPair pair;
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    const test::Answer again = open(name);
    EXPECT_FALSE(again.resolved);
    EXPECT_EQ(again.json, json::serialize(json::string("Port already open: " + name)));
    // The open port is untouched by the refused open.
    ASSERT_TRUE(send(name, "still\n").resolved);
    EXPECT_EQ(pair.peer_read(6), "still\n");

    EXPECT_EQ(send("/dev/nothing", "x").json, "\"Port not open: /dev/nothing\"");
    EXPECT_EQ(close("/dev/nothing").json, "\"Port not open: /dev/nothing\"");
    ASSERT_TRUE(close(name).resolved);
    EXPECT_EQ(close(name).json, json::serialize(json::string("Port not open: " + name)));

    const fs::path plain = pair.dir.path() / "plain";
    test::write_file(plain, "x");
    const test::Answer file = open(plain.string());
    EXPECT_FALSE(file.resolved);
    EXPECT_EQ(file.json, json::serialize(json::string("IO error: Failed to open " + plain.string() +
                                                      ": Inappropriate ioctl for device")));
    const test::Answer missing = open((pair.dir.path() / "gone").string());
    EXPECT_NE(missing.json.find("No such file or directory"), std::string::npos) << missing.json;
}

TEST_F(SerialCommandsTest, APeerThatGoesAwayEndsSendingAndTheCloseIsQuick) {
    PtyPair pair;
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    ASSERT_TRUE(send(name, "hello").resolved);
    EXPECT_EQ(pair.peer_read(5), "hello");
    pair.kill_peer();
    std::this_thread::sleep_for(200ms);

    // Sends are queued until the writer finds the line gone, which may already have happened
    // while it waited for "hello" to drain; from then on every send is refused.
    test::Answer later;
    for (int i = 0; i < 1500; ++i) {
        later = send(name, "lost");
        if (!later.resolved) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(later.json, "\"IO error: Send failed: channel closed\"");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(close(name).resolved);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(SerialCommandsTest, CloseOfALivePortEndsWellWithinThreeSecondsAndTheNameCanBeOpenedAgain) {
    PtyPair pair;
    const std::string name = pair.port.string();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(open(name).resolved) << open(name).json;
        pair.peer_write("ping");
        EXPECT_EQ(wait_received(name, 4 * (round + 1)).size(), 4u * (round + 1));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(close(name).resolved);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

TEST_F(SerialCommandsTest, RatesReadBackFromTheLine) {
    PtyPair pair;
    const std::string name = pair.port.string();
    struct Case {
        std::uint32_t baud;
        speed_t standard;  // 0: none
    };
    for (const Case c : {Case{9600, B9600}, Case{115200, B115200}, Case{250000, 0}, Case{31250, 0}}) {
        ASSERT_TRUE(open(name, c.baud).resolved) << c.baud;
        const int fd = ::open(pair.port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        if (c.standard != 0) {
            EXPECT_EQ(::cfgetospeed(&tio), c.standard) << c.baud;
        }
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        auto rate = platform::serial_line_rate(fd);
        ASSERT_TRUE(rate);
        EXPECT_EQ(*rate, c.baud);
        ::close(fd);
        ASSERT_TRUE(close(name).resolved);
    }
}

TEST_F(SerialCommandsTest, APortWhoseNameCannotBeAnEventNameStillSends) {
    auto& logs = test::LogCapture::get();
    PtyPair pair("port.1");
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    pair.peer_write("in");
    for (int i = 0; i < 3000 && logs.count({"failed to emit data", name}) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(logs.count({"Serial " + name + ": failed to emit data"}), 1u);
    EXPECT_EQ(logs.count({"Serial " + name + ": reader thread exiting"}), 1u);
    ASSERT_TRUE(send(name, "out").resolved);
    EXPECT_EQ(pair.peer_read(3), "out");
    EXPECT_TRUE(close(name).resolved);
}

// The open port's output is a live session like a terminal's: connected while the line runs,
// and once the line goes (the other side hung up) it says that its output ended, while the port
// stays open until it is closed.
TEST_F(SerialCommandsTest, AnOpenPortsOutputSaysHowItEnded) {
    auto& logs = test::LogCapture::get();
    PtyPair pair;
    const std::string name = pair.port.string();
    ASSERT_TRUE(open(name).resolved) << open(name).json;
    std::shared_ptr<stream::PumpedConnection> output;
    {
        auto registry = app.state->serial_ports->try_lock();
        ASSERT_TRUE(registry);
        output = (*registry)->output(name);
    }
    ASSERT_TRUE(output);
    EXPECT_EQ(output->event(), "serial-data-" + name);
    for (int i = 0; i < 2000 && output->state() != stream::ConnectionState::Connected; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(output->state(), stream::ConnectionState::Connected);
    EXPECT_FALSE(output->window()->held());
    pair.peer_write("ping");
    EXPECT_EQ(wait_received(name, 4), "ping");
    EXPECT_FALSE(output->outcome().has_value());

    // A character the line never finishes is dropped with the line's end, not shown as U+FFFD.
    pair.peer_write("\xE2\x82");
    std::this_thread::sleep_for(300ms);  // read for certain before the hang-up
    pair.kill_peer();
    for (int i = 0; i < 2000 && !stream::is_final(output->state()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(output->state(), stream::ConnectionState::Closed);
    ASSERT_TRUE(output->outcome().has_value());
    EXPECT_EQ(output->outcome()->end, stream::PumpEnd::EndOfOutput);
    EXPECT_EQ(logs.count({"Serial " + name + ": reader thread exiting"}), 1u);
    EXPECT_EQ(logs.count({"Serial " + name + ": read error"}), 0u);
    EXPECT_EQ(received(name), "ping");

    // Still open: the name is refused by a second open until the close.
    EXPECT_EQ(open(name).json, json::serialize(json::string("Port already open: " + name)));
    EXPECT_TRUE(close(name).resolved);
    auto registry = app.state->serial_ports->try_lock();
    ASSERT_TRUE(registry);
    EXPECT_FALSE((*registry)->output(name));
}

// No step closes open ports when the application ends: the runtime stops under a live writer and
// its reader, and the process goes on.
TEST(SerialAtExit, APortLeftOpenWhenTheRuntimeStops) {
    PtyPair pair;
    const std::string name = pair.port.string();
    {
        test::TestApp app;
        const test::Answer opened = app.shell->call(
            "serial_open", json::serialize(json::object{{"portName", name}, {"baudRate", 9600}}));
        ASSERT_TRUE(opened.resolved) << opened.json;
        pair.peer_write("x");
        ASSERT_TRUE(app.shell->wait_for_event("serial-data-" + name));
    }
    pair.peer_write("after");
    std::this_thread::sleep_for(300ms);
}

}  // namespace
}  // namespace quorv::serial
