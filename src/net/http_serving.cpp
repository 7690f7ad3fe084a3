/*
 * Maps Beast and Asio error codes to the decisions a server has to make.
 */
#include "net/http_serving.hpp"

#include <boost/asio/error.hpp>

#include <cerrno>

namespace quorv::net {

boost::beast::http::status status_for_read_error(const boost::system::error_code& ec,
                                                 bool request_line_read) {
    namespace http = boost::beast::http;
    if (ec == http::error::body_limit) return http::status::payload_too_large;
    if (ec != http::error::header_limit) return http::status::bad_request;
    // Both cases arrive as the same header_limit error, so only the caller's flag separates them.
    return request_line_read ? http::status::request_header_fields_too_large : http::status::uri_too_long;
}

bool accept_should_pause(const boost::system::error_code& ec) {
    namespace asio = boost::asio;
    // no_descriptors is EMFILE, the limit of the process; ENFILE, the system-wide one, is compared
    // by number.
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace quorv::net
