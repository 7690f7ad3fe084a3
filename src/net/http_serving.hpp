// Small rules of the loopback HTTP servers (the page's shell server and the MCP endpoint): the path
// of a request target, the one Host header a request must carry, the answer to a request the parser
// gave up on, and when an accept failure means waiting before accepting again.
#pragma once

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <string_view>

namespace quorv::net {

// The most a request's line and header fields may take, in both servers.
inline constexpr std::size_t kServedHeaderLimit = 16 * 1024;

// The path part of a target (before '?' or '#').
inline std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

// A request with no Host header, or with two, is not read (it is answered 400).
template <class Fields>
bool one_host_header(const boost::beast::http::header<true, Fields>& request) {
    return request.count(boost::beast::http::field::host) == 1;
}

// The status for a request the parser gave up on: 413 for a body over its limit, 414 when the
// header ran over its limit before the request line was read whole, 431 when the header fields
// did, 400 otherwise.

boost::beast::http::status status_for_read_error(const boost::system::error_code& ec, bool request_line_read);

// The process or system is out of descriptors or memory: accepting again at once would spin.
bool accept_should_pause(const boost::system::error_code& ec);

}  // namespace quorv::net
