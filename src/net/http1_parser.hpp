// Inside the HTTP/1.1 client: Beast's response parser with the header collected as it arrives and
// the body appended to whatever string the client points it at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/beast/http/basic_parser.hpp>

#include "net/http_header.hpp"

namespace quorv::net::detail {

class Http1ResponseParser final : public boost::beast::http::basic_parser<false> {
  public:
    Http1ResponseParser();

    unsigned status = 0;
    std::string reason;
    std::vector<HttpHeader> headers;
    // Where body bytes go; null drops them.
    std::string* sink = nullptr;

  private:
    using string_view = boost::beast::string_view;
    using error_code = boost::beast::error_code;

    void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
    void on_response_impl(int code, string_view reason_text, int version, error_code& ec) override;
    void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override;
    void on_finish_impl(error_code&) override {}
};

}  // namespace quorv::net::detail
