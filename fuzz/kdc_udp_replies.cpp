// libFuzzer target: what the RDP client's Kerberos network client does with a KDC's UDP replies.
// The input's first byte chooses (its lowest bit):
//   0  one datagram as received: the reply made of it is the datagram behind its 4-byte big-endian
//      length when it is neither empty nor as long as the receive buffer (refused with "invalid
//      length" otherwise), and a datagram taken for a request to ask again over TCP is a KRB-ERROR
//      (its first byte 0x7E);
//   1  a whole exchange with a KDC on 127.0.0.1: the rest is a run of datagrams, each a flags byte
//      (its lowest bit: sent by a stranger from another port instead of the KDC's), a 2-byte
//      big-endian length and that many bytes (fewer when the input ends). The KDC takes the
//      request, sends them in order and then a KRB-ERROR of its own; on its TCP port (the same
//      number) it answers one request with a KRB-ERROR. An exchange that succeeds hands back the
//      reply made of one of the KDC's own datagrams, or the TCP answer after a datagram that asked
//      for TCP; never a stranger's datagram. One that fails says why.
// Anything else, a crash, a leak or a run past the fuzzer's limits, stops the target.
//
// Seeds (fuzz/seeds/kdc_udp_replies/), the mode byte then datagrams that MIT krb5kdc sent over UDP
// to kinit (for the realm QUORV.TEST):
//   datagram-preauth-required  KRB-ERROR KDC_ERR_PREAUTH_REQUIRED (25) with its e-data
//   datagram-as-rep            an AS-REP with its ticket (817 bytes)
//   datagram-too-big           KRB-ERROR KRB_ERR_RESPONSE_TOO_BIG (52), the KDC's answer when the
//                              AS-REP is longer than its largest datagram (kdc_max_dgram_reply_size)
//   datagram-fills-buffer      48000 bytes (AS-REPs one after another), as many as the buffer holds
//   datagram-empty             an empty datagram
//   exchange-stranger-first    the AS-REP from a stranger's port, then the KDC's KRB-ERROR
//   exchange-too-big           the KDC's KRB_ERR_RESPONSE_TOO_BIG, so the exchange goes to TCP
//   exchange-empty-then-reply  an empty datagram from the KDC, then its AS-REP
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "rdp/gateway/kdc_client.hpp"
#include "rdp/gateway/kdc_datagram.hpp"

using namespace quorv::rdp::gateway;
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An AS-REQ's bytes as they go in a datagram; the KDC reads and ignores them.
constexpr std::array<std::uint8_t, 4> kRequest{0x6A, 0x02, 0x30, 0x00};
// KRB-ERROR { pvno 5, msg-type 30, stime, susec, error-code 25 (KDC_ERR_PREAUTH_REQUIRED) }.
const Bytes kClosingError{0x7E, 0x24, 0x30, 0x22, 0xA0, 0x03, 0x02, 0x01, 0x05, 0xA1, 0x03,
                          0x02, 0x01, 0x1E, 0xA4, 0x11, 0x18, 0x0F, '2',  '0',  '2',  '7',
                          '0',  '1',  '0',  '3',  '0',  '0',  '0',  '0',  '0',  '0',  'Z',
                          0xA5, 0x03, 0x02, 0x01, 0x00, 0xA6, 0x03, 0x02, 0x01, 0x19};
// At most this many datagrams and bytes per input: the client's receive buffer holds them all.
constexpr std::size_t kMaxDatagrams = 8;
constexpr std::size_t kMaxDatagramBytes = 96 * 1024;

Bytes framed(std::span<const std::uint8_t> body) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void check_datagram(std::span<const std::uint8_t> datagram) {
    auto reply = kdc_datagram_reply(datagram);
    const bool fits = !datagram.empty() && datagram.size() < kKdcDatagramBuffer;
    if (reply.ok() != fits) __builtin_trap();
    if (reply.ok() && *reply != framed(datagram)) __builtin_trap();
    if (!reply.ok() && reply.error().message != "invalid length") __builtin_trap();
    if (kdc_asks_for_tcp(datagram) && datagram[0] != 0x7E) __builtin_trap();
}

struct Datagram {
    bool stranger = false;
    Bytes bytes;
};

std::vector<Datagram> datagrams_of(std::span<const std::uint8_t> rest) {
    std::vector<Datagram> out;
    std::size_t total = 0;
    while (rest.size() >= 3 && out.size() < kMaxDatagrams) {
        const bool stranger = (rest[0] & 1U) != 0;
        std::size_t length = (std::size_t{rest[1]} << 8) | rest[2];
        rest = rest.subspan(3);
        length = std::min({length, rest.size(), kMaxDatagramBytes - total});
        out.push_back({stranger, Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length))});
        total += length;
        rest = rest.subspan(length);
    }
    return out;
}

// The KDC of one input: its UDP port, a stranger's, and a TCP listener on the KDC's port number.
struct Kdc {
    asio::io_context io;
    udp::socket kdc{io};
    udp::socket stranger{io};
    tcp::acceptor listener{io};
    udp::endpoint asker;
    std::array<std::uint8_t, 64> request{};
    tcp::socket connection{io};

    bool open() {
        boost::system::error_code ec;
        for (int attempt = 0; attempt < 8; ++attempt) {
            kdc = udp::socket(io);
            kdc.open(udp::v4(), ec);
            if (!ec) kdc.bind(udp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
            if (ec) continue;
            listener = tcp::acceptor(io);
            listener.open(tcp::v4(), ec);
            if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
            if (!ec)
                listener.bind(tcp::endpoint(asio::ip::address_v4::loopback(), kdc.local_endpoint().port()),
                              ec);
            if (!ec) listener.listen(4, ec);
            if (ec) continue;
            stranger.open(udp::v4(), ec);
            if (!ec) stranger.bind(udp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
            return !ec;
        }
        return false;
    }

    std::string url() const { return "udp://127.0.0.1:" + std::to_string(kdc.local_endpoint().port()); }

    void serve(const std::vector<Datagram>& datagrams) {
        kdc.async_receive_from(
            asio::buffer(request), asker, [&](const boost::system::error_code& ec, std::size_t) {
                if (ec) return;
                boost::system::error_code ignored;
                for (const Datagram& d : datagrams)
                    (d.stranger ? stranger : kdc).send_to(asio::buffer(d.bytes), asker, 0, ignored);
                kdc.send_to(asio::buffer(kClosingError), asker, 0, ignored);
            });
        listener.async_accept(connection, [&](const boost::system::error_code& ec) {
            if (ec) return;
            boost::system::error_code failed;
            std::array<std::uint8_t, 4 + kRequest.size()> got{};
            asio::read(connection, asio::buffer(got), failed);
            asio::write(connection, asio::buffer(framed(kClosingError)), failed);
            connection.shutdown(tcp::socket::shutdown_send, failed);
            connection.set_option(asio::socket_base::linger(true, 0), failed);
            connection.close(failed);
        });
    }

    void close() {
        boost::system::error_code ignored;
        kdc.close(ignored);
        stranger.close(ignored);
        listener.close(ignored);
        connection.close(ignored);
    }
};

void check_exchange(std::span<const std::uint8_t> rest) {
    const std::vector<Datagram> datagrams = datagrams_of(rest);
    Kdc kdc;
    if (!kdc.open()) return;
    kdc.serve(datagrams);
    std::thread server([&kdc] { kdc.io.run(); });
    KdcNetworkClient client({}, std::chrono::seconds(20));
    auto reply = client.send(KdcProtocol::udp, kdc.url(), kRequest);
    asio::post(kdc.io, [&kdc] { kdc.close(); });
    server.join();
    if (!reply.ok()) {
        if (reply.error().message.empty()) __builtin_trap();
        return;
    }
    std::vector<Bytes> allowed{framed(kClosingError)};
    for (const Datagram& d : datagrams) {
        if (d.stranger) continue;
        if (kdc_asks_for_tcp(d.bytes)) continue;  // its answer is the TCP one, which is allowed already
        if (!d.bytes.empty() && d.bytes.size() < kKdcDatagramBuffer) allowed.push_back(framed(d.bytes));
    }
    for (const Bytes& a : allowed)
        if (*reply == a) return;
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1U) == 0)
        check_datagram(rest);
    else
        check_exchange(rest);
    return 0;
}
