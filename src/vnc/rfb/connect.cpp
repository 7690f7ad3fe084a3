#include "vnc/rfb/connect.hpp"

#include "vnc/rfb/errors.hpp"

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <utility>

namespace quorv::vnc::rfb {

namespace asio = boost::asio;

asio::awaitable<Result<std::shared_ptr<Client>>> open_client(std::string host, std::uint16_t port,
                                                             ClientSettings settings) {
    const auto executor = co_await asio::this_coro::executor;
    const auto unreachable = [&](const boost::system::error_code& ec) {
        return rfb_io_error(fmt::format("Could not get to {}:{}: {}", host, port, ec.message()));
    };
    boost::system::error_code ec;
    asio::ip::tcp::resolver resolver(executor);
    const auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                           asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);  // cancelled
    if (ec) co_return unreachable(ec);
    asio::ip::tcp::socket socket(executor);
    co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return unreachable(ec);
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto client = co_await Client::handshake(std::move(socket), std::move(settings));
    co_return client;
}

}  // namespace quorv::vnc::rfb
