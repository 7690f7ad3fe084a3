/*
 * Copies what Beast's parser reports into plain members. Nothing here clears them, so one parser
 * holds one response.
 */
#include "net/http1_parser.hpp"

#include <boost/beast/http/error.hpp>

namespace quorv::net::detail {

Http1ResponseParser::Http1ResponseParser() {
    header_limit(64 * 1024);
    // Lifts Beast's built-in cap on the size of a response body.
    body_limit(boost::none);
}

void Http1ResponseParser::on_response_impl(int code, string_view reason_text, int version, error_code& ec) {
    // Beast passes the version as ten times major plus minor: 1.0 arrives as 10 and passes, 0.9 as
    // 9 and fails.
    if (version < 10) {
        ec = boost::beast::http::error::bad_version;
        return;
    }
    status = static_cast<unsigned>(code);
    reason.assign(reason_text.data(), reason_text.size());
}

void Http1ResponseParser::on_field_impl(boost::beast::http::field, string_view name, string_view value,
                                        error_code&) {
    headers.push_back({std::string(name.data(), name.size()), std::string(value.data(), value.size())});
}

std::size_t Http1ResponseParser::on_body_impl(string_view body, error_code&) {
    if (sink != nullptr) sink->append(body.data(), body.size());
    // Counts as consumed even without a sink, so Beast moves on.
    return body.size();
}

std::size_t Http1ResponseParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
    if (sink != nullptr) sink->append(body.data(), body.size());
    return body.size();
}

}  // namespace quorv::net::detail
