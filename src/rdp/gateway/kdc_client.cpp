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

#include "rdp/gateway/der.hpp"

namespace quorv::rdp::gateway {

namespace asio = boost::asio;

namespace {

constexpr std::uint16_t kKerberosPort = 88;
constexpr std::size_t kUdpBuffer = 48000;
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

Result<std::vector<std::uint8_t>> send_tcp(const HostPort& to, std::span<const std::uint8_t> request) {
    asio::io_context io;
    auto endpoints = resolve<asio::ip::tcp>(io, to);
    if (!endpoints) return endpoints.error();
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    asio::connect(socket, *endpoints, ec);
    if (!ec) asio::write(socket, asio::buffer(request.data(), request.size()), ec);
    if (ec)
        return kdc_error(Errc::network, fmt::format("failed to send KDC request over TCP: {}", ec.message()));
    std::vector<std::uint8_t> reply(4);
    asio::read(socket, asio::buffer(reply), ec);
    if (ec)
        return kdc_error(Errc::network, fmt::format("failed to send KDC request over TCP: {}", ec.message()));
    const std::uint32_t length = (std::uint32_t{reply[0]} << 24) | (std::uint32_t{reply[1]} << 16) |
                                 (std::uint32_t{reply[2]} << 8) | reply[3];
    if (length > kMaxTcpReply) return kdc_error(Errc::network, "invalid length");
    reply.resize(4 + length);
    asio::read(socket, asio::buffer(reply.data() + 4, length), ec);
    if (ec)
        return kdc_error(Errc::network, fmt::format("failed to send KDC request over TCP: {}", ec.message()));
    return reply;
}

Result<std::vector<std::uint8_t>> send_udp(const HostPort& to, std::span<const std::uint8_t> request) {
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
    std::vector<std::uint8_t> datagram(kUdpBuffer);
    asio::ip::udp::endpoint from;
    const std::size_t received = socket.receive_from(asio::buffer(datagram), from, 0, ec);
    if (ec) return kdc_error(Errc::network, fmt::format("failed to receive UDP request: {}", ec.message()));
    if (received >= kUdpBuffer) return kdc_error(Errc::network, "invalid length");
    std::vector<std::uint8_t> reply;
    reply.reserve(4 + received);
    for (int shift = 24; shift >= 0; shift -= 8)
        reply.push_back(static_cast<std::uint8_t>(received >> shift));
    reply.insert(reply.end(), datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(received));
    return reply;
}

}  // namespace

Result<std::vector<std::uint8_t>> KdcNetworkClient::send(KdcProtocol protocol, const std::string& url,
                                                         std::span<const std::uint8_t> request) {
    if (protocol == KdcProtocol::tcp || protocol == KdcProtocol::udp) {
        auto to = host_port(url);
        if (!to) return to.error();
        return protocol == KdcProtocol::tcp ? send_tcp(*to, request) : send_udp(*to, request);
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
