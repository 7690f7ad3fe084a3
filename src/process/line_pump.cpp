#include "process/line_pump.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace quorv::process {

namespace asio = boost::asio;

asio::awaitable<Status> pump_lines(Descriptor& stream, LineSink sink) {
    LineSplitter lines(std::move(sink));
    std::array<char, kPumpReadBytes> buffer;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = co_await stream.async_read_some(asio::buffer(buffer),
                                                              asio::redirect_error(asio::use_awaitable, ec));
        if (n > 0) lines.feed(std::string_view(buffer.data(), n));
        if (ec == asio::error::eof) break;
        if (ec) {
            lines.finish();
            co_return make_error(Errc::io, ec.message());
        }
    }
    lines.finish();
    co_return ok_status();
}

}  // namespace quorv::process
