/*
 * Reads requests and writes answers for a server connection. Both coroutines return the error code
 * in a tuple instead of throwing, so the caller has to look at it. write_response gets its data
 * from response_bytes, which runs a serializer to its end in memory without touching the socket.
 */
#include "net/http_exchange.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>

namespace quorv::net {

namespace asio = boost::asio;
namespace http = boost::beast::http;

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_request(
    boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, ServedRequestParser& parser) {
    co_return co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
}

std::string response_bytes(const ServedResponse& response) {
    std::string bytes;
    http::serializer<false, http::string_body> serializer(response);
    boost::system::error_code ec;
    // A string body has no reader that can fail, so each step hands over buffers until the end.
    do {
        serializer.next(ec, [&](boost::system::error_code& step, const auto& buffers) {
            step = {};
            const std::size_t size = asio::buffer_size(buffers);
            const std::size_t at = bytes.size();
            // Grows the string by exactly this step's size, then copies the buffer sequence into
            // the new tail.
            bytes.resize(at + size);
            asio::buffer_copy(asio::buffer(bytes.data() + at, size), buffers);
            // Marks the bytes as taken; without it the serializer would offer the same buffers
            // again and the loop would not end.
            serializer.consume(size);
        });
    } while (!ec && !serializer.is_done());
    return bytes;
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_response(
    boost::beast::tcp_stream& stream, const ServedResponse& response) {
    // Lives in the coroutine's frame, so the bytes stay valid while the write is suspended.
    const std::string bytes = response_bytes(response);
    co_return co_await asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
}

}  // namespace quorv::net
