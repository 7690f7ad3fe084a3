#include "ssh/proxy/socks.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <vector>

#include "runtime/use_tuple.hpp"
#include "ssh/net/address.hpp"

namespace quorv::ssh::proxy {

namespace asio = boost::asio;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

namespace {

Error fault(std::string message) {
    return make_error(Errc::network, std::move(message));
}

// A cancelled read or write (the caller's time limit) throws, as every cancelled operation of the
// runtime does, so that it is never mistaken for the proxy's answer.
std::string io_text(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec == asio::error::eof) return "the proxy closed the connection before its reply was complete";
    return ec.message();
}

asio::awaitable<Status> send(tcp::socket& stream, const Bytes& bytes) {
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), runtime::kUseTuple);
    if (ec) co_return fault(io_text(ec));
    co_return ok_status();
}

asio::awaitable<Status> receive(tcp::socket& stream, std::uint8_t* into, std::size_t size) {
    auto [ec, n] = co_await asio::async_read(stream, asio::buffer(into, size), runtime::kUseTuple);
    if (ec) co_return fault(io_text(ec));
    co_return ok_status();
}

void put_port(Bytes& out, std::uint16_t port) {
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port & 0xFF));
}

std::string_view socks4_meaning(std::uint8_t code) {
    switch (code) {
        case 91:
            return "request rejected or failed";
        case 92:
            return "request rejected because the SOCKS server cannot connect to identd on the client";
        case 93:
            return "request rejected because the client program and identd report different user-ids";
        default:
            return {};
    }
}

std::string_view socks5_meaning(std::uint8_t code) {
    switch (code) {
        case 1:
            return "General SOCKS server failure";
        case 2:
            return "Connection not allowed by ruleset";
        case 3:
            return "Network unreachable";
        case 4:
            return "Host unreachable";
        case 5:
            return "Connection refused";
        case 6:
            return "TTL expired";
        case 7:
            return "Command not supported";
        case 8:
            return "Address type not supported";
        default:
            return {};
    }
}

}  // namespace

Status check_socks5_credentials(const ProxyCredentials& credentials) {
    if (credentials.username.empty() || credentials.username.size() > 255) {
        return fault("Invalid auth values: username length should between 1 to 255");
    }
    if (credentials.password.empty() || credentials.password.size() > 255) {
        return fault("Invalid auth values: password length should between 1 to 255");
    }
    return ok_status();
}

asio::awaitable<Status> socks4_handshake(tcp::socket& stream, std::string_view host, std::uint16_t port) {
    Bytes request{4, 1};
    put_port(request, port);
    const auto literal = net::parse_ip_literal(host);
    if (literal && literal->is_v6())
        co_return fault("Invalid target address: SOCKS4 cannot carry an IPv6 address");
    if (host.empty() || host.size() > 255)
        co_return fault("Invalid target address: the host name is empty or too long");
    if (!literal && host.find('\0') != std::string_view::npos)
        co_return fault("Invalid target address: NUL in the host name");
    if (literal) {
        const auto bytes = literal->to_v4().to_bytes();
        request.insert(request.end(), bytes.begin(), bytes.end());
        request.push_back(0);  // empty user id
    } else {
        request.insert(request.end(), {0, 0, 0, 1});  // SOCKS4a: the name follows the user id
        request.push_back(0);
        request.insert(request.end(), host.begin(), host.end());
        request.push_back(0);
    }
    QUORV_CO_CHECK(co_await send(stream, request));

    std::array<std::uint8_t, 8> reply{};
    QUORV_CO_CHECK(co_await receive(stream, reply.data(), reply.size()));
    if (reply[0] != 0 && reply[0] != 4) co_return fault(fmt::format("Invalid response version {}", reply[0]));
    if (reply[1] == 90) co_return ok_status();
    const std::string_view meaning = socks4_meaning(reply[1]);
    if (meaning.empty()) co_return fault(fmt::format("Unknown SOCKS4 reply code {}", reply[1]));
    co_return fault(std::string(meaning));
}

asio::awaitable<Status> socks5_handshake(tcp::socket& stream, std::string_view host, std::uint16_t port,
                                         const ProxyCredentials* credentials) {
    if (credentials) QUORV_CO_CHECK(check_socks5_credentials(*credentials));
    const auto literal = net::parse_ip_literal(host);
    if (!literal && (host.empty() || host.size() > 255)) {
        co_return fault("Invalid target address: the host name is empty or longer than 255 bytes");
    }

    // Method selection: "no authentication", and username/password when we have them.
    Bytes greeting = credentials ? Bytes{5, 2, 0, 2} : Bytes{5, 1, 0};
    QUORV_CO_CHECK(co_await send(stream, greeting));
    std::array<std::uint8_t, 2> chosen{};
    QUORV_CO_CHECK(co_await receive(stream, chosen.data(), chosen.size()));
    if (chosen[0] != 5) co_return fault(fmt::format("Invalid response version {}", chosen[0]));
    if (chosen[1] == 0xFF) co_return fault("No acceptable auth methods");
    if (chosen[1] == 2 && credentials) {
        Bytes auth{1, static_cast<std::uint8_t>(credentials->username.size())};
        auth.insert(auth.end(), credentials->username.begin(), credentials->username.end());
        auth.push_back(static_cast<std::uint8_t>(credentials->password.size()));
        auth.insert(auth.end(), credentials->password.begin(), credentials->password.end());
        QUORV_CO_CHECK(co_await send(stream, auth));
        std::array<std::uint8_t, 2> status{};
        QUORV_CO_CHECK(co_await receive(stream, status.data(), status.size()));
        if (status[0] != 1) co_return fault(fmt::format("Invalid auth response version {}", status[0]));
        if (status[1] != 0) {
            co_return fault(fmt::format("Password authentication failure (RFC 1929 status {})", status[1]));
        }
    } else if (chosen[1] != 0) {
        co_return fault(fmt::format("Unknown auth method {} chosen by the proxy", chosen[1]));
    }

    Bytes request{5, 1, 0};
    if (literal && literal->is_v4()) {
        request.push_back(1);
        const auto bytes = literal->to_v4().to_bytes();
        request.insert(request.end(), bytes.begin(), bytes.end());
    } else if (literal) {
        request.push_back(4);
        const auto bytes = literal->to_v6().to_bytes();
        request.insert(request.end(), bytes.begin(), bytes.end());
    } else {
        request.push_back(3);
        request.push_back(static_cast<std::uint8_t>(host.size()));
        request.insert(request.end(), host.begin(), host.end());
    }
    put_port(request, port);
    QUORV_CO_CHECK(co_await send(stream, request));

    // VER REP RSV ATYP, then the bound address (its length depends on ATYP) and port.
    std::array<std::uint8_t, 4> head{};
    QUORV_CO_CHECK(co_await receive(stream, head.data(), head.size()));
    if (head[0] != 5) co_return fault(fmt::format("Invalid response version {}", head[0]));
    if (head[1] != 0) {
        const std::string_view meaning = socks5_meaning(head[1]);
        if (meaning.empty()) co_return fault(fmt::format("Unknown SOCKS5 reply code {}", head[1]));
        co_return fault(std::string(meaning));
    }
    if (head[2] != 0) co_return fault(fmt::format("Invalid reserved byte {}", head[2]));
    std::size_t rest = 0;
    switch (head[3]) {
        case 1:
            rest = 4 + 2;
            break;
        case 4:
            rest = 16 + 2;
            break;
        case 3: {
            std::uint8_t length = 0;
            QUORV_CO_CHECK(co_await receive(stream, &length, 1));
            rest = std::size_t{length} + 2;
            break;
        }
        default:
            co_return fault(fmt::format("Invalid address type {} in the reply", head[3]));
    }
    std::array<std::uint8_t, 257> bound{};
    QUORV_CO_CHECK(co_await receive(stream, bound.data(), rest));
    co_return ok_status();
}

}  // namespace quorv::ssh::proxy
