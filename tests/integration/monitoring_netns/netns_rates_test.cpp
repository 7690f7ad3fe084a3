// The network rates of a sample against traffic whose rate the test sets: the program runs in a
// private network namespace of its own (entered before anything else starts, so every thread and
// the sshd it starts are in it), with loopback up and a veth pair into a second private namespace,
// both ends on documentation addresses (192.0.2.1 here, 192.0.2.2 there) and IPv6 off, so nothing
// but the test's own streams crosses the pair and nothing leaves the machine. It needs root; under
// CI it fails without it, elsewhere it skips and says why.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ssh_monitoring_fixture.hpp"
#include "support/private_netns.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::monitoring::test {
namespace {

using namespace std::chrono_literals;

// Why the namespace could not be made ("" once the program runs in it).
std::string& netns_failure() {
    static std::string failure = "the private network namespace was not set up";
    return failure;
}

int sh(const std::string& command) {
    return testsupport::netns_sh(command);
}

// A UDP stream of `rate` payload bytes per second in 1000-byte datagrams to `to`:9 (ending after
// `seconds`), with a reader on port 9 that discards what arrives, run under `prefix` (nsenter) in
// the background; its process id goes to `pid_file`, and `ready_file` is made once its first
// datagram has gone.
std::string stream_command(const std::string& prefix, const std::string& to, int rate, int seconds,
                           const std::string& pid_file, const std::string& ready_file) {
    return prefix +
           " /usr/bin/python3 -c '\n"
           "import socket, threading, time\n"
           "r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); r.bind((\"0.0.0.0\", 9))\n"
           "def drain():\n"
           "    while True: r.recv(65536)\n"
           "threading.Thread(target=drain, daemon=True).start()\n"
           "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
           "payload = bytes(1000); per_second = " +
           std::to_string(rate) +
           " // 1000\n"
           "start = time.monotonic(); sent = 0\n"
           "while time.monotonic() - start < " +
           std::to_string(seconds) +
           ":\n"
           "    due = start + sent / per_second\n"
           "    now = time.monotonic()\n"
           "    if due > now: time.sleep(due - now)\n"
           "    s.sendto(payload, (\"" +
           to +
           "\", 9)); sent += 1\n"
           "    if sent == 1: open(\"" +
           ready_file +
           "\", \"w\").close()\n"
           "' & echo $! > " +
           pid_file;
}

class NetnsRates : public SshMonitoring {
  protected:
    void SetUp() override {
        if (!netns_failure().empty()) QUORV_SKIP_UNLESS_CI(netns_failure());
        peer_ = std::make_unique<testsupport::FarNamespace>("qmon", "192.0.2.1", "192.0.2.2");
        ASSERT_EQ(peer_->failure(), "");
        in_peer_ = peer_->in_far();
        SshMonitoring::SetUp();
    }
    void TearDown() override {
        if (peer_) {
            for (const char* name : {"down.pid", "up.pid"}) {
                std::ifstream in(pids_.path() / name);
                pid_t stream = 0;
                if (in >> stream && stream > 0) ::kill(stream, SIGKILL);
            }
            peer_.reset();
        }
        SshMonitoring::TearDown();
    }

    // The sample after `cycles` more events.
    std::optional<boost::json::object> after_cycles(std::size_t cycles) {
        const std::size_t seen = app_.events_named("monitoring-conn-1");
        if (!eventually([&] { return app_.events_named("monitoring-conn-1") >= seen + cycles; }))
            return std::nullopt;
        return app_.stats("conn-1");
    }

    std::string pid_file(const char* name) const { return (pids_.path() / name).string(); }

    testpeers::TempDir pids_{"quorv-monitor-streams"};
    std::unique_ptr<testsupport::FarNamespace> peer_;
    std::string in_peer_;
};

TEST_F(NetnsRates, LoopbackTrafficCountsNothingAndAStreamShowsAtItsRate) {
    ASSERT_TRUE(app_.call("monitoring_start", {{"connectionId", "conn-1"}}).resolved);
    // Only the monitoring's own SSH traffic, over loopback: no rate at all.
    auto idle = app_.first_stats("conn-1");
    ASSERT_TRUE(idle);
    idle = after_cycles(1);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->at("netDown").to_number<std::uint64_t>(), 0u);
    EXPECT_EQ(idle->at("netUp").to_number<std::uint64_t>(), 0u);

    // 1,000,000 bytes a second in from the other namespace, 400,000 out to it. The kernel counts
    // each 1000-byte datagram with its UDP, IP and Ethernet headers: 1042 bytes.
    constexpr double kDown = 1'000'000 * 1.042;
    constexpr double kUp = 400'000 * 1.042;
    ASSERT_EQ(sh(stream_command(in_peer_, "192.0.2.1", 1'000'000, 60, pid_file("down.pid"),
                                pid_file("down.ready"))),
              0);
    ASSERT_EQ(sh(stream_command("", "192.0.2.2", 400'000, 60, pid_file("up.pid"), pid_file("up.ready"))), 0);
    // Both streams send (Python may take seconds to start on a busy machine), then a cycle that
    // began once they did.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(pid_file("down.ready")) &&
               std::filesystem::exists(pid_file("up.ready"));
    }));
    // The rate is the counters' difference over the time between the two answers, so a cycle whose
    // answers came back unevenly late (two busy cores) is off; a cycle of a machine that keeps up
    // shows the streams. At most five cycles, from one that began once both streams were sending.
    auto within = [](double value, double expected) { return std::abs(value - expected) <= expected * 0.15; };
    std::string seen;
    bool shown = false;
    ASSERT_TRUE(after_cycles(1));
    for (int cycle = 0; cycle < 5 && !shown; ++cycle) {
        auto streaming = after_cycles(1);
        ASSERT_TRUE(streaming);
        const auto down = static_cast<double>(streaming->at("netDown").to_number<std::uint64_t>());
        const auto up = static_cast<double>(streaming->at("netUp").to_number<std::uint64_t>());
        seen += " down " + std::to_string(static_cast<long>(down)) + ", up " +
                std::to_string(static_cast<long>(up)) + ";";
        shown = within(down, kDown) && within(up, kUp);
    }
    std::printf("streams down %.0f B/s, up %.0f B/s; samples:%s\n", kDown, kUp, seen.c_str());
    EXPECT_TRUE(shown) << "no sample within 15 % of both streams:" << seen;
}

}  // namespace
}  // namespace quorv::monitoring::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts: the namespace is the whole process's.
    quorv::monitoring::test::netns_failure() = quorv::testsupport::enter_private_netns();
    return RUN_ALL_TESTS();
}
