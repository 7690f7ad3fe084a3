// One request read and one answer written by the loopback HTTP servers (the page's shell server
// and the MCP endpoint), over a Beast TCP stream whose expiry the caller sets. Both servers share
// these, so the reader's and the writer's coroutines are compiled once, here. An answer is put into
// its bytes first and sent with one write: the same bytes as Beast's serializer writing piece by
// piece, without a composed operation for each of its buffer kinds.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <string>
#include <tuple>

namespace quorv::net {

using ServedRequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using ServedResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The next request, header and body, into `parser` (its limits already set), reading through
// `buffer`, which keeps what arrived past it for the next request: Beast's reader's outcome.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_request(
    boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, ServedRequestParser& parser);

// `response` as it goes on the wire: the status line, the fields and the body as they are.
std::string response_bytes(const ServedResponse& response);

// Sends `response` whole: the socket's error, if any, and the bytes written.
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_response(
    boost::beast::tcp_stream& stream, const ServedResponse& response);

}  // namespace quorv::net
