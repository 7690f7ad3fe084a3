// For fuzz targets whose reader takes a connected socket: the client under test runs on one end
// of a connected pair, and a peer on the other end sends the input's bytes, ends its sending side
// and then reads whatever the client writes until the client closes. The pair is a Unix socket
// pair adopted as a TCP socket: the code under test only reads and writes it, and no port or
// TIME_WAIT entry is used up per input. Everything runs on one loop on the fuzzer's thread.
#pragma once

#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "runtime/use_tuple.hpp"

namespace quorv::fuzzing {

// A connected pair of sockets on `io`; aborts when the system gives none.
inline std::pair<boost::asio::ip::tcp::socket, boost::asio::ip::tcp::socket> socket_pair(
    boost::asio::io_context& io) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
    boost::asio::ip::tcp::socket first(io, boost::asio::ip::tcp::v4(), fds[0]);
    boost::asio::ip::tcp::socket second(io, boost::asio::ip::tcp::v4(), fds[1]);
    return {std::move(first), std::move(second)};
}

// The peer's part after its own opening: sends `bytes`, ends its sending side, then takes in
// whatever the client writes until it closes.
inline boost::asio::awaitable<void> send_then_drain(boost::asio::ip::tcp::socket& peer,
                                                    std::span<const std::uint8_t> bytes) {
    (void)co_await boost::asio::async_write(peer, boost::asio::buffer(bytes.data(), bytes.size()),
                                            runtime::kUseTuple);
    boost::system::error_code ignored;
    peer.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    std::array<char, 4096> sink{};
    for (;;) {
        auto [ec, n] = co_await peer.async_read_some(boost::asio::buffer(sink), runtime::kUseTuple);
        if (ec) break;
    }
}

template <class Client>
boost::asio::awaitable<void> run_client(Client& client, boost::asio::ip::tcp::socket& socket) {
    co_await client(socket);
    boost::system::error_code ignored;
    socket.close(ignored);
}

template <class Peer>
boost::asio::awaitable<void> run_peer(Peer& peer, boost::asio::ip::tcp::socket& socket) {
    co_await peer(socket);
}

// Runs `client(socket)` (a coroutine taking the client's socket) against a peer that runs
// `peer(socket)`; the client's socket is closed once the client returns.
template <class Client, class Peer>
void run_against_peer(Client client, Peer peer) {
    boost::asio::io_context io;
    auto sockets = socket_pair(io);
    boost::asio::co_spawn(io, run_client(client, sockets.first), boost::asio::detached);
    boost::asio::co_spawn(io, run_peer(peer, sockets.second), boost::asio::detached);
    io.run();
}

// Runs `client(socket)` against a peer that sends `bytes` at once.
template <class Client>
void run_against_bytes(std::span<const std::uint8_t> bytes, Client client) {
    run_against_peer(std::move(client),
                     [bytes](boost::asio::ip::tcp::socket& peer) { return send_then_drain(peer, bytes); });
}

}  // namespace quorv::fuzzing
