/*
 * Moves TDS packets over the socket and passes them through the TLS pipe while the TLS flag is on.
 * Sending frames the payload first and encrypts the framed bytes; receiving collects clear or
 * decrypted bytes in one buffer and cuts packets from it. The handshake runs with the flag still
 * off, because its messages travel as the payload of ordinary packets. Read and write failures
 * become network errors, but a cancelled operation leaves the coroutine as an exception.
 */
#include "db/mssql/transport.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <array>

#include "runtime/use_tuple.hpp"

namespace quorv::db::mssql {

namespace asio = boost::asio;

Error connection_lost(const boost::system::error_code& ec) {
    if (ec == asio::error::eof) return make_error(Errc::network, "The server closed the connection");
    return make_error(Errc::network, "The connection to the server failed: " + ec.message());
}

namespace {
// A cancelled wait (a time limit, a dropped run) ends the coroutine as cancellation, not as an error.
void rethrow_cancel(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}
}  // namespace

asio::awaitable<Status> Transport::write_raw(const Bytes& bytes) {
    // async_write completes after all bytes are sent or on an error, so the count tells nothing
    // more. The buffer is not copied; the caller's bytes must live until this completes.
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes), runtime::kUseTuple);
    (void)n;
    rethrow_cancel(ec);
    if (ec) co_return connection_lost(ec);
    co_return ok_status();
}

asio::awaitable<Status> Transport::send(std::uint8_t type, std::span<const std::byte> payload) {
    // Framing comes before encryption, so the packet headers travel inside the TLS records.
    Bytes framed = frame_message(type, payload, packet_size_);
    if (tls_on_) {
        if (auto st = tls_->write(framed); !st) co_return st;
        framed = tls_->take_output();
    }
    co_return co_await write_raw(framed);
}

asio::awaitable<Status> Transport::fill() {
    std::array<std::byte, 16384> buf{};
    // One read may bring part of a packet or several packets; receive() copes with both.
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buf), runtime::kUseTuple);
    rethrow_cancel(ec);
    if (ec) co_return connection_lost(ec);
    std::span<const std::byte> got(buf.data(), n);
    if (!tls_on_) {
        in_.insert(in_.end(), got.begin(), got.end());
        co_return ok_status();
    }
    tls_->feed(got);
    // May give no text when the record is still incomplete. That is success with nothing added,
    // and receive() simply calls again.
    auto plain = tls_->read();
    if (!plain) co_return plain.error();
    in_.insert(in_.end(), plain->begin(), plain->end());
    co_return ok_status();
}

asio::awaitable<Result<Packet>> Transport::receive() {
    while (in_.size() < packet::header_size)
        if (auto st = co_await fill(); !st) co_return st.error();
    Packet p;
    p.header =
        parse_packet_header(std::span<const std::byte, packet::header_size>(in_.data(), packet::header_size));
    // The length includes the header. A smaller one would make the payload range below run
    // backwards.
    if (p.header.length < packet::header_size)
        co_return make_error(Errc::io, "The server sent a packet this client cannot read");
    while (in_.size() < p.header.length)
        if (auto st = co_await fill(); !st) co_return st.error();
    p.payload.assign(in_.begin() + packet::header_size, in_.begin() + p.header.length);
    // Bytes past this packet belong to the next one and stay for the next call.
    in_.erase(in_.begin(), in_.begin() + p.header.length);
    co_return p;
}

asio::awaitable<Status> Transport::start_tls() {
    auto pipe = TlsPipe::client();
    if (!pipe) co_return pipe.error();
    tls_ = std::move(*pipe);
    while (true) {
        auto done = tls_->handshake();
        if (!done) co_return done.error();
        // Output is sent before the loop tests for completion, because the step that finishes the
        // handshake can still produce a last message the server waits for.
        Bytes out = tls_->take_output();
        if (!out.empty())
            if (auto st = co_await write_raw(frame_message(packet::prelogin, out, packet_size_)); !st)
                co_return st;
        if (*done) break;
        auto reply = co_await receive();  // the server's handshake flight, in pre-login packets
        if (!reply) co_return reply.error();
        if (reply->header.type != packet::prelogin && reply->header.type != packet::reply)
            co_return make_error(Errc::io, "The server answered the TLS handshake with something else");
        // Only the payload is TLS data; the packet header around it is dropped.
        tls_->feed(reply->payload);
    }
    // Once the flag is on, this buffer is taken to hold decrypted text, so raw bytes left from the
    // handshake cannot stay in it.
    if (!in_.empty()) co_return make_error(Errc::io, "The server sent data during the TLS handshake");
    tls_on_ = true;
    co_return ok_status();
}

}  // namespace quorv::db::mssql
