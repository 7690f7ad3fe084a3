// Who listens where, from procfs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "x11/procfs.hpp"

namespace quorv::x11 {
namespace {

// Listeners are looked up first in a fixed socket table and then among the real sockets of this
// process, which opens its own so that the expected pid is known. The remaining tests go from a
// pid to its program path and from a path to the question whether it is an X server.
TEST(ListeningTcpInodes, OnlyListenersOnAnyOrLoopbackForThePort) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:1770 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 101 1 x\n"
        "   1: 0100007F:1770 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 102 1 x\n"
        "   2: 0501A8C0:1770 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 103 1 x\n"
        "   3: 0100007F:1771 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 104 1 x\n"
        "   4: 0100007F:1770 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 105 1 x\n"
        "   5: 0100007F:1770 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 0 1 x\n";
    EXPECT_EQ(listening_tcp_inodes(table, 6000), (std::vector<std::uint64_t>{101, 102}));
    EXPECT_TRUE(listening_tcp_inodes(table, 6002).empty());
}

TEST(ListeningPids, FindsThisProcess) {
    boost::asio::io_context io;
    // Port 0 lets the kernel pick a free port, which is read back below.
    boost::asio::ip::tcp::acceptor first(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = first.local_endpoint().port();
    auto pids = listening_pids(port);
    ASSERT_TRUE(pids);
    EXPECT_EQ(*pids, std::vector<pid_t>{::getpid()});
}

TEST(ListeningPids, IPv6ListenerIsNotSeen) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor v6(io);
    v6.open(boost::asio::ip::tcp::v6());
    // Without this the socket could also take IPv4 connections, depending on the system's setting.
    v6.set_option(boost::asio::ip::v6_only(true));
    v6.bind({boost::asio::ip::address_v6::loopback(), 0});
    v6.listen();
    auto pids = listening_pids(v6.local_endpoint().port());
    ASSERT_TRUE(pids);
    EXPECT_TRUE(pids->empty());
}

TEST(ProcessProgram, ThisProcessAndAMissingOne) {
    auto self = process_program(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(*self, std::filesystem::read_symlink("/proc/self/exe").string());
    // The number is above the highest pid Linux hands out, so no process can have it.
    EXPECT_FALSE(process_program(0x7ffffff0));
}

TEST(IsKnownXServer, Table) {
    for (const char* yes :
         {"/usr/lib/xorg/Xorg", "/usr/bin/Xwayland", "/usr/bin/Xvfb", "Xephyr", "/usr/bin/XVNC"})
        EXPECT_TRUE(is_known_x_server(yes)) << yes;
    // The last path component decides, and it must match whole: a folder called Xorg does not
    // count, nor does a longer name such as Xvfb-run.
    for (const char* no : {"/usr/bin/python3", "/usr/bin/Xvfb-run", "", "/opt/Xorg/bin/sshd", "xming.exe"})
        EXPECT_FALSE(is_known_x_server(no)) << no;
}

}  // namespace
}  // namespace quorv::x11
