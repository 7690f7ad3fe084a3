#include "ssh/proxy/http_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "crypto/encoding.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/net/address.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::proxy {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A cancelled read or write (the caller's time limit) throws, as every cancelled operation of the
// runtime does, so that it is never mistaken for the proxy's answer.
void throw_if_cancelled(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

std::string decode_lossy(std::string_view bytes) {
    std::vector<std::uint8_t> pending;
    std::string text = text::decode_utf8_chunk(
        pending, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!pending.empty()) text += "\xEF\xBF\xBD";
    return text;
}

// The first line without its line ending; nothing until a line ending has arrived, unless `whole`.
std::optional<std::string_view> first_line(std::string_view reply, bool whole) {
    const auto end = reply.find('\n');
    if (end == std::string_view::npos) {
        if (!whole) return std::nullopt;
        return reply;
    }
    std::string_view line = reply.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Where the reply's header ends (just after its blank line), if it has.
std::optional<std::size_t> header_end(std::string_view reply) {
    const auto crlf = reply.find("\r\n\r\n");
    const auto lf = reply.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
    return lf + 2;
}

}  // namespace

std::string connect_request(std::string_view host, std::uint16_t port, const ProxyCredentials* credentials) {
    const std::string authority = net::authority_host(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (credentials) {
        const std::string pair = credentials->username + ":" + credentials->password;
        request += "Proxy-Authorization: Basic " +
                   crypto::base64_encode(
                       std::span(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())) +
                   "\r\n";
    }
    request += "\r\n";
    return request;
}

bool status_line_accepts(std::string_view line) {
    auto next_word = [&line]() -> std::string_view {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            line = {};
            return {};
        }
        line.remove_prefix(start);
        const auto end = line.find_first_of(" \t");
        std::string_view word = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        return word;
    };
    (void)next_word();
    return next_word() == "200";
}

asio::awaitable<Result<std::string>> http_connect_handshake(tcp::socket& stream, std::string_view host,
                                                            std::uint16_t port,
                                                            const ProxyCredentials* credentials) {
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            co_return make_error(
                Errc::network,
                "HTTP proxy write error: the target host contains a blank or a control character");
        }
    }
    const std::string request = connect_request(host, port, credentials);
    {
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(request), runtime::kUseTuple);
        throw_if_cancelled(ec);
        if (ec) co_return make_error(Errc::network, "HTTP proxy write error: " + ec.message());
    }

    std::string reply;
    std::array<char, 4096> chunk;
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), runtime::kUseTuple);
        throw_if_cancelled(ec);
        reply.append(chunk.data(), n);
        if (ec && ec != asio::error::eof)
            co_return make_error(Errc::network, "HTTP proxy read error: " + ec.message());
        const bool ended = ec == asio::error::eof || n == 0;

        if (auto line = first_line(reply, ended)) {
            if (!status_line_accepts(*line))
                co_return make_error(Errc::network, "HTTP proxy rejected: " + decode_lossy(*line));
        }
        if (auto end = header_end(reply)) co_return reply.substr(*end);
        if (ended)
            co_return make_error(
                Errc::network,
                "HTTP proxy read error: the proxy closed the connection before the end of its reply");
        if (reply.size() > kMaxReplyHeader) {
            co_return make_error(Errc::network, "HTTP proxy read error: the reply's header is longer than " +
                                                    std::to_string(kMaxReplyHeader) + " bytes");
        }
    }
}

}  // namespace quorv::ssh::proxy
