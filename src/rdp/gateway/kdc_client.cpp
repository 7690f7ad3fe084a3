#include "rdp/gateway/kdc_client.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <functional>
#include <optional>

#include "rdp/gateway/der.hpp"
#include "rdp/gateway/kdc_datagram.hpp"

namespace quorv::rdp::gateway {

namespace asio = boost::asio;

namespace {

constexpr std::uint16_t kKerberosPort = 88;
// A KDC reply over TCP is small; a length beyond this is not a Kerberos message.
constexpr std::uint32_t kMaxTcpReply = 1024 * 1024;

Error kdc_error(Errc kind, std::string text) {
    return make_error(kind, std::move(text));
}

struct HostPort {
    std::string host;
    std::uint16_t port = kKerberosPort;
};

Result<HostPort> host_port(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return kdc_error(Errc::invalid_argument,
                         fmt::format("invalid KDC URL: {}", parsed.error().message()));
    HostPort out;
    out.host = parsed->host_type() == boost::urls::host_type::ipv6 ? std::string(parsed->host_address())
                                                                   : std::string(parsed->host());
    if (out.host.size() > 2 && out.host.front() == '[') out.host = out.host.substr(1, out.host.size() - 2);
    if (out.host.empty()) return kdc_error(Errc::invalid_argument, "host missing from the KDC URL");
    if (parsed->has_port()) out.port = parsed->port_number();
    return out;
}

template <class Protocol>
Result<typename Protocol::resolver::results_type> resolve(asio::io_context& io, const HostPort& to) {
    typename Protocol::resolver resolver(io);
    boost::system::error_code ec;
    auto results = resolver.resolve(to.host, std::to_string(to.port), ec);
    if (ec || results.empty()) return kdc_error(Errc::network, "could not resolve to any address");
    return results;
}

using Clock = std::chrono::steady_clock;

// The time an exchange may take in all, and when it ends.
struct AnswerTime {
    Clock::duration limit;
    Clock::time_point deadline;
};

// Runs the exchange's work until it is done or the deadline has passed; false when the time ran
// out (the sockets are then closed and their handlers run out before this returns).
template <class Socket>
bool finished_within(asio::io_context& io, Socket& socket, const AnswerTime& time) {
    const auto left = time.deadline - Clock::now();
    if (left > Clock::duration::zero()) io.run_for(left);
    if (io.stopped()) return true;
    boost::system::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    return false;
}

Error no_answer(std::string_view how, Clock::duration limit) {
    return kdc_error(Errc::timeout,
                     fmt::format("the KDC did not answer over {} within {} s", how,
                                 std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

Result<std::vector<std::uint8_t>> send_tcp(const HostPort& to, std::span<const std::uint8_t> request,
                                           const AnswerTime& time) {
    asio::io_context io;
    auto endpoints = resolve<asio::ip::tcp>(io, to);
    if (!endpoints) return endpoints.error();
    asio::ip::tcp::socket socket(io);
    std::optional<Error> refused;
    std::vector<std::uint8_t> reply(4);
    const auto failed = [&](const boost::system::error_code& error) {
        refused =
            kdc_error(Errc::network, fmt::format("failed to send KDC request over TCP: {}", error.message()));
    };
    asio::async_connect(socket, *endpoints, [&](const boost::system::error_code& connected, const auto&) {
        if (connected) return failed(connected);
        asio::async_write(
            socket, asio::buffer(request.data(), request.size()),
            [&](const boost::system::error_code& written, std::size_t) {
                if (written) return failed(written);
                asio::async_read(
                    socket, asio::buffer(reply), [&](const boost::system::error_code& head, std::size_t) {
                        if (head) return failed(head);
                        const std::uint32_t length = (std::uint32_t{reply[0]} << 24) |
                                                     (std::uint32_t{reply[1]} << 16) |
                                                     (std::uint32_t{reply[2]} << 8) | reply[3];
                        if (length > kMaxTcpReply) {
                            refused = kdc_error(Errc::network, "invalid length");
                            return;
                        }
                        reply.resize(4 + length);
                        asio::async_read(socket, asio::buffer(reply.data() + 4, length),
                                         [&](const boost::system::error_code& body, std::size_t) {
                                             if (body) failed(body);
                                         });
                    });
            });
    });
    if (!finished_within(io, socket, time)) return no_answer("TCP", time.limit);
    if (refused) return *refused;
    return reply;
}

// The KDC's datagram as it was received (a datagram that filled the buffer included).
Result<std::vector<std::uint8_t>> send_udp(const HostPort& to, std::span<const std::uint8_t> request,
                                           const AnswerTime& time) {
    asio::io_context io;
    auto endpoints = resolve<asio::ip::udp>(io, to);
    if (!endpoints) return endpoints.error();
    const asio::ip::udp::endpoint target = endpoints->begin()->endpoint();
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(target.protocol(), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(target.protocol(), 0), ec);
    if (ec) return kdc_error(Errc::network, fmt::format("cannot bind UDP socket: {}", ec.message()));
    socket.send_to(asio::buffer(request.data(), request.size()), target, 0, ec);
    if (ec) return kdc_error(Errc::network, fmt::format("failed to send UDP request: {}", ec.message()));
    std::vector<std::uint8_t> datagram(kKdcDatagramBuffer);
    asio::ip::udp::endpoint from;
    std::size_t received = 0;
    std::optional<Error> refused;
    // Datagrams from any other sender are not the KDC's answer: they are dropped and the wait goes on.
    std::function<void()> receive = [&] {
        socket.async_receive_from(
            asio::buffer(datagram), from, [&](const boost::system::error_code& error, std::size_t n) {
                if (error) {
                    refused = kdc_error(Errc::network,
                                        fmt::format("failed to receive UDP request: {}", error.message()));
                    return;
                }
                if (from != target) return receive();
                received = n;
            });
    };
    receive();
    if (!finished_within(io, socket, time)) return no_answer("UDP", time.limit);
    if (refused) return *refused;
    datagram.resize(received);
    return datagram;
}

// A UDP exchange, made again over TCP when the KDC answers that its reply is too big for a
// datagram; both within the one answer limit.
Result<std::vector<std::uint8_t>> exchange_udp(const HostPort& to, std::span<const std::uint8_t> request,
                                               const AnswerTime& time) {
    auto datagram = send_udp(to, request, time);
    if (!datagram) return datagram.error();
    if (!kdc_asks_for_tcp(*datagram)) return kdc_datagram_reply(*datagram);
    std::vector<std::uint8_t> framed;
    framed.reserve(4 + request.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        framed.push_back(static_cast<std::uint8_t>(request.size() >> shift));
    framed.insert(framed.end(), request.begin(), request.end());
    return send_tcp(to, framed, time);
}

}  // namespace

Result<std::vector<std::uint8_t>> KdcNetworkClient::send(KdcProtocol protocol, const std::string& url,
                                                         std::span<const std::uint8_t> request) {
    if (protocol == KdcProtocol::tcp || protocol == KdcProtocol::udp) {
        auto to = host_port(url);
        if (!to) return to.error();
        const AnswerTime time{answer_limit_, Clock::now() + answer_limit_};
        return protocol == KdcProtocol::tcp ? send_tcp(*to, request, time) : exchange_udp(*to, request, time);
    }
    if (!http_) {
        auto client = net::HttpClient::build(http_options_);
        if (!client) return client.error();
        http_.emplace(std::move(*client));
    }
    net::HttpRequest post;
    post.method = "POST";
    post.url = url;
    post.headers.push_back({"Content-Type", "application/kerberos"});
    post.body.assign(request.begin(), request.end());
    net::HttpFailure failure;
    auto response = http_->send(post, failure);
    if (!response) {
        if (failure.status != 0)
            return kdc_error(Errc::network, fmt::format("KdcProxy: HTTP status {}", failure.status));
        return kdc_error(Errc::network,
                         fmt::format("failed to send KDC request over proxy: {}", response.error().message));
    }
    if (response->status < 200 || response->status >= 300)
        return kdc_error(Errc::network, fmt::format("KdcProxy: HTTP status {}", response->status));
    if (response->body.empty()) return kdc_error(Errc::network, "failed to receive KDC response");
    return std::vector<std::uint8_t>(response->body.begin(), response->body.end());
}

Result<std::vector<std::uint8_t>> encode_kdc_proxy_message(std::span<const std::uint8_t> kerberos_message,
                                                           const std::optional<std::string>& realm) {
    der::Writer w;
    w.begin(der::kSequence);
    w.begin(der::context(0));
    w.octet_string(kerberos_message);
    w.end();
    if (realm) {
        w.begin(der::context(1));
        w.general_string(*realm);
        w.end();
    }
    w.end();
    return w.finish();
}

Result<std::vector<std::uint8_t>> decode_kdc_proxy_message(std::span<const std::uint8_t> bytes) {
    der::Reader top(bytes);
    auto message = top.next();
    if (!message) return message.error();
    if (message->tag != der::kSequence || !top.empty())
        return kdc_error(Errc::invalid_argument, "not a KDC proxy message");
    der::Reader fields(message->contents);
    auto kerberos = fields.next_if(der::context(0));
    if (!kerberos) return kerberos.error();
    if (!kerberos->has_value())
        return kdc_error(Errc::invalid_argument, "KDC proxy message without its Kerberos message");
    auto inner = der::explicit_inner(**kerberos);
    if (!inner) return inner.error();
    return der::octet_string(*inner);
}

}  // namespace quorv::rdp::gateway
