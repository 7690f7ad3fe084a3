// libFuzzer target: the KDC answers the RDP client's Kerberos network client reads: over TCP, the
// reply's 4-byte length and the message it announces, read from a KDC on 127.0.0.1 that answers
// the input's bytes and closes; through a KDC proxy, the KDC-PROXY-MESSAGE of the proxy's answer
// decoded for its Kerberos message. The input's first byte chooses (its lowest bit: 0 the TCP
// KDC, 1 the proxy's answer body); the rest is what the KDC or the proxy sends. The target asks
// only that nothing crashes, leaks or runs past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/kdc_answers/), Kerberos messages shaped as MIT krb5kdc sends them and the
// KDC-PROXY-MESSAGE (MS-KKDCP) the kdcproxy WSGI service wraps them in:
//   tcp-preauth-required   KRB-ERROR KDC_ERR_PREAUTH_REQUIRED (25) for alice@EXAMPLE.ORG with its
//                          e-data, behind its 4-byte length
//   tcp-unknown-principal  KRB-ERROR KDC_ERR_C_PRINCIPAL_UNKNOWN (6), behind its length
//   tcp-cut-short          a length that announces more than the KDC sends before it closes
//   proxy-preauth          the first seed's message in a KDC-PROXY-MESSAGE with the realm
//   proxy-no-realm         the second seed's message in a KDC-PROXY-MESSAGE without a realm
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "rdp/gateway/kdc_client.hpp"

using namespace quorv::rdp::gateway;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// An AS-REQ's bytes as the client sends them (its length in front); the KDC reads and ignores them.
constexpr std::array<std::uint8_t, 8> kRequest{0, 0, 0, 4, 0x6A, 0x02, 0x30, 0x00};

// A KDC on 127.0.0.1 that takes one connection per input: reads the request, sends `answer`, ends
// its sending side, and closes once the client has.
struct Kdc {
    asio::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::string url = "tcp://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());

    void serve_one(std::span<const std::uint8_t> answer) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec) return;
        std::array<std::uint8_t, kRequest.size()> request{};
        asio::read(socket, asio::buffer(request), ec);
        asio::write(socket, asio::buffer(answer.data(), answer.size()), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        std::array<std::uint8_t, 4096> sink{};
        while (!ec) socket.read_some(asio::buffer(sink), ec);
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        socket.close(ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> answer(data + 1, size - 1);
    if ((data[0] & 1U) != 0) {
        (void)decode_kdc_proxy_message(answer);
        return 0;
    }
    static Kdc kdc;
    std::thread server([&] { kdc.serve_one(answer); });
    KdcNetworkClient client;
    (void)client.send(KdcProtocol::tcp, kdc.url, kRequest);
    server.join();
    return 0;
}
