#include "ssh/forwarding/x11_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <variant>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/session_core.hpp"
#include "x11/setup_check.hpp"

namespace quorv::ssh::forwarding {

namespace {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;
using Tcp = asio::ip::tcp;

constexpr std::size_t kSetupReadSize = 4096;

// The set-up request with the real cookie (and whatever followed it), or why it was refused.
asio::awaitable<Result<std::vector<std::uint8_t>>> gather_setup(ByteStream& channel,
                                                                const x11::X11Record& record) {
    std::vector<std::uint8_t> gathered;
    std::array<char, kSetupReadSize> buffer;
    for (;;) {
        const x11::SetupOutcome outcome = x11::check_x11_setup(gathered, record);
        if (std::holds_alternative<x11::SetupReady>(outcome)) co_return gathered;
        if (const auto* refused = std::get_if<x11::SetupRefused>(&outcome))
            co_return make_error(Errc::refused, "X11 connection refused: " + refused->reason);
        auto read = channel.read(buffer);
        Result<std::size_t> got = co_await std::move(read);
        if (!got) co_return got.error();
        if (*got == 0) co_return make_error(Errc::io, "X11 connection closed during setup");
        gathered.insert(gathered.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> connect_unix_display(std::uint32_t number,
                                                                          std::filesystem::path folder,
                                                                          std::vector<std::uint8_t> setup) {
    auto executor = co_await asio::this_coro::executor;
    const std::string file = (folder / fmt::format("X{}", number)).string();
    boost::system::error_code failure;
    // The abstract name first, as the X libraries try it, then the socket file.
    const std::array<std::string, 2> names{std::string(1, '\0') + file, file};
    for (const std::string& name : names) {
        Local::socket socket(executor);
        auto [ec] = co_await socket.async_connect(Local::endpoint(name), runtime::kUseTuple);
        if (ec) {
            failure = ec;
            continue;
        }
        auto [wec, n] = co_await asio::async_write(socket, asio::buffer(setup), runtime::kUseTuple);
        if (wec) co_return make_error(Errc::io, {});
        co_return unix_stream(std::move(socket));
    }
    co_return make_error(Errc::network, fmt::format("{}: {}", file, failure.message()));
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> connect_tcp_display(std::string host, std::uint16_t port,
                                                                         std::vector<std::uint8_t> setup) {
    auto executor = co_await asio::this_coro::executor;
    Tcp::resolver resolver(executor);
    auto [rec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), runtime::kUseTuple);
    if (rec) co_return make_error(Errc::network, fmt::format("{}:{}: {}", host, port, rec.message()));
    Tcp::socket socket(executor);
    auto [cec, endpoint] = co_await asio::async_connect(socket, endpoints, runtime::kUseTuple);
    if (cec) co_return make_error(Errc::network, fmt::format("{}:{}: {}", host, port, cec.message()));
    boost::system::error_code ignored;
    socket.set_option(Tcp::no_delay(true), ignored);
    auto [wec, n] = co_await asio::async_write(socket, asio::buffer(setup), runtime::kUseTuple);
    if (wec) co_return make_error(Errc::io, {});
    co_return tcp_stream(std::move(socket));
}

}  // namespace

asio::awaitable<void> relay_x11_channel(x11::X11Record record, std::unique_ptr<ByteStream> channel,
                                        IdleLimit idle, X11RelayPlaces places) {
    if (record.refuse_after && std::chrono::steady_clock::now() >= *record.refuse_after) {
        QLOG_WARN(kX11LogTarget, "X11 connection refused after ForwardX11Timeout expired");
        co_return;
    }
    auto gather = gather_setup(*channel, record);
    Result<std::vector<std::uint8_t>> setup = co_await std::move(gather);
    if (!setup) {
        QLOG_WARN(kX11LogTarget, "{}", setup.error().message);
        co_return;
    }
    const auto endpoint = x11::display_endpoint(record.display);
    if (!endpoint) {
        QLOG_WARN(kX11LogTarget, "X11 forwarding: cannot connect to the display: {}",
                  endpoint.error().message);
        co_return;
    }
    Result<std::unique_ptr<ByteStream>> display = make_error(Errc::unspecified, {});
    if (endpoint->kind == x11::DisplayEndpoint::Kind::unix_socket) {
        auto connect = connect_unix_display(endpoint->number, places.socket_folder, std::move(*setup));
        display = co_await std::move(connect);
    } else {
        auto connect = connect_tcp_display(endpoint->host, endpoint->port, std::move(*setup));
        display = co_await std::move(connect);
    }
    if (!display) {
        // A failed write of the set-up request ends the relay without a line.
        if (!display.error().message.empty())
            QLOG_WARN(kX11LogTarget, "X11 forwarding: cannot connect to the display: {}",
                      display.error().message);
        co_return;
    }
    auto copy = copy_forwarded_stream(std::move(channel), std::move(*display), idle);
    co_await std::move(copy);
}

X11ChannelHandler x11_relay_handler(X11RelayPlaces places) {
    return [places](std::unique_ptr<client::Channel> channel, std::shared_ptr<const x11::X11Record> record,
                    IdleLimit idle) {
        if (!channel || !record) return;
        auto executor = channel->core()->strand().get_inner_executor();
        auto relay = relay_x11_channel(*record, channel_stream(std::move(channel)), idle, places);
        runtime::spawn_detached(executor, std::move(relay), [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                QLOG_WARN(kX11LogTarget, "X11 relay failed: {}", e.what());
            } catch (...) {
                QLOG_WARN(kX11LogTarget, "X11 relay failed");
            }
        });
    };
}

}  // namespace quorv::ssh::forwarding
