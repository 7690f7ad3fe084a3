// TDS packets over the connection's TCP socket, in the clear or through TLS: the handshake inside
// pre-login packets, then TLS records on the socket (for the login alone when the server encrypts
// nothing else).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "core/result.hpp"
#include "db/mssql/messages.hpp"
#include "db/mssql/tls_pipe.hpp"

namespace quorv::db::mssql {

struct Packet {
    PacketHeader header;
    Bytes payload;
    bool last() const { return (header.status & packet::end_of_message) != 0; }
};

class Transport {
  public:
    explicit Transport(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    // Sends `payload` as one message of `type`.
    boost::asio::awaitable<Status> send(std::uint8_t type, std::span<const std::byte> payload);
    // The next packet of the server's reply.
    boost::asio::awaitable<Result<Packet>> receive();

    // The TLS handshake inside pre-login packets; afterwards everything sent and received goes
    // through TLS until stop_tls().
    boost::asio::awaitable<Status> start_tls();
    // Back to the clear (after the login of a login-only encryption).
    void stop_tls() { tls_on_ = false; }
    bool tls_on() const { return tls_on_; }

    void set_packet_size(std::size_t size) { packet_size_ = size; }
    boost::asio::ip::tcp::socket& socket() { return socket_; }

  private:
    boost::asio::awaitable<Status> write_raw(const Bytes& bytes);
    // Adds whatever arrives next to `in_` (decrypted when TLS is on).
    boost::asio::awaitable<Status> fill();

    boost::asio::ip::tcp::socket socket_;
    std::unique_ptr<TlsPipe> tls_;
    bool tls_on_ = false;
    std::size_t packet_size_ = packet::default_size;
    Bytes in_;
};

// The sentence of a connection the server closed or broke.
Error connection_lost(const boost::system::error_code& ec);

}  // namespace quorv::db::mssql
