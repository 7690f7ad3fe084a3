#include "process/line_pump.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

#include "text/utf8.hpp"

namespace quorv::process {

namespace asio = boost::asio;

void LineSplitter::emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::is_valid_utf8(line)) {
        sink_(line);
        return;
    }
    const std::string decoded = text::decode_utf8_lossy(line);
    sink_(decoded);
}

void LineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        if (partial_.empty()) {
            emit(bytes.substr(0, lf));
        } else {
            partial_.append(bytes.substr(0, lf));
            emit(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(lf + 1);
    }
}

void LineSplitter::finish() {
    if (partial_.empty()) return;
    emit(partial_);
    partial_.clear();
}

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
