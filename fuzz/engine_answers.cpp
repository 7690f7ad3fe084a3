// libFuzzer target: what the container engine answers over arbitrary bytes. As an HTTP/1.1
// answer, read by the client's response parser (head first, then the body), and the body then, as
// the text of the answers it reads whole: a resource's inspect document, an error body, and the
// containers of compose projects. The status has three digits; the body holds no more than was
// sent; an inspect text is JSON; an error names its status; a project never runs
// more containers than it has. The answer is given to the parser whole: Boost.Beast 1.81 asserts
// when a chunked answer's last chunk is followed by part of a trailer and the rest comes later
// (its chunk header check wants five bytes where four can be left), which pieces find at once.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/compose_projects.hpp"
#include "container/engine_api.hpp"
#include "net/http1_parser.hpp"

using namespace quorv;
using namespace quorv::container;

namespace {

// The body of `answer` read in pieces of `piece` bytes; nothing when the parser refuses it.
std::optional<std::string> read_answer(std::string_view answer, std::size_t piece) {
    net::detail::Http1ResponseParser parser;
    std::string body;
    std::string buffer;
    std::size_t sent = 0;
    parser.eager(false);
    for (;;) {
        if (!buffer.empty()) {
            if (parser.is_header_done()) parser.eager(true);
            parser.sink = &body;
            boost::beast::error_code ec;
            const std::size_t used = parser.put(boost::asio::buffer(buffer), ec);
            parser.sink = nullptr;
            buffer.erase(0, used);
            if (ec && ec != boost::beast::http::error::need_more) return std::nullopt;
            if (parser.is_done()) break;
            if (!ec && used > 0) continue;
        }
        if (sent == answer.size()) {
            if (!parser.is_header_done() || !parser.need_eof()) return std::nullopt;
            boost::beast::error_code ec;
            parser.put_eof(ec);
            if (ec) return std::nullopt;
            break;
        }
        const std::size_t n = std::min(piece, answer.size() - sent);
        buffer.append(answer.substr(sent, n));
        sent += n;
    }
    if (parser.status > 999) __builtin_trap();
    if (body.size() > answer.size()) __builtin_trap();
    return body;
}

void read_body(std::string_view body) {
    if (const auto text = inspect_text(body); text.ok()) {
        boost::system::error_code ec;
        (void)boost::json::parse(*text, ec);
        if (ec) __builtin_trap();
    }
    if (!engine_status_error(500, "Internal Server Error", body)
             .starts_with("Docker responded with status code 500: "))
        __builtin_trap();
    if (const auto members = parse_compose_members(body); members.ok())
        for (const ComposeProject& project : group_compose_projects(*members))
            if (project.running > project.total) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto body = read_answer(input, std::max<std::size_t>(size, 1))) read_body(*body);
    read_body(input);
    return 0;
}
