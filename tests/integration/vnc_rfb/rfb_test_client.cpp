/*
 * Drives the real client from a test and mirrors what the server draws. A test body runs as a
 * coroutine inside run_on_strand, gets its client from connect_client and hands it, with a Frame,
 * to pump_until or sync_frame. Those two alternate between asking for updates and feeding events
 * to Frame::apply until a condition holds. Connection failures travel back as error results, while
 * drawing errors are kept in Frame::error and turned into a failed status by pump_until.
 */
#include "rfb_test_client.hpp"

#include "runtime/deadline.hpp"
#include "vnc/rfb/jpeg.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstring>
#include <exception>

namespace quorv::vnc::rfb::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// `body` is a parameter and so outlives ioc.run(), which a coroutine lambda needs: its captures
// live in the lambda object and not in the coroutine's own frame. run() returns when no work is
// left, including coroutines that the body spawned on the same context.
void run_on_strand(std::function<asio::awaitable<void>()> body) {
    asio::io_context ioc;
    std::exception_ptr failure;
    asio::co_spawn(asio::make_strand(ioc), body(), [&](std::exception_ptr e) { failure = e; });
    ioc.run();
    // Rethrown on the calling thread, so an exception inside the coroutine fails the test instead
    // of being lost.
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<Result<std::shared_ptr<Client>>> connect_client(std::uint16_t port, ClientSettings settings) {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    boost::system::error_code ec;
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return make_error(ec.message());
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    auto client = co_await Client::handshake(std::move(socket), std::move(settings));
    co_return client;
}

namespace {
bool inside(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t fw,
            std::uint32_t fh) {
    // The 16-bit coordinates arrive widened to 32 bits, so the sums cannot wrap: 65535 + 2 is
    // 65537 and is refused, where 16-bit arithmetic would give 1.
    return w > 0 && h > 0 && x + w <= fw && y + h <= fh;
}
}  // namespace

void Frame::apply(ServerEvent event) {
    const auto put = [this](std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                            const Bytes& px) {
        if (!inside(x, y, w, h, width, height) || px.size() < std::size_t{w} * h * 4) {
            error = "rectangle outside the frame";
            return;
        }
        for (std::size_t row = 0; row < h; ++row) {
            std::uint8_t* dst = pixels.data() + ((y + row) * width + x) * 4;
            std::memcpy(dst, px.data() + row * w * 4, std::size_t{w} * 4);
            // The fourth byte is forced to 255 whatever the source held, which keeps the frame
            // opaque.
            for (std::size_t i = 0; i < w; ++i) dst[i * 4 + 3] = 255;
        }
    };
    if (auto* raw_rect = std::get_if<RawRect>(&event)) {
        ++raw;
        put(raw_rect->x, raw_rect->y, raw_rect->width, raw_rect->height, raw_rect->pixels);
    } else if (auto* copy = std::get_if<CopyRect>(&event)) {
        ++copies;
        // The source goes through a separate buffer because source and destination may overlap;
        // copying row by row in place could read rows already overwritten.
        Bytes area(std::size_t{copy->width} * copy->height * 4);
        for (std::size_t row = 0; row < copy->height; ++row)
            std::memcpy(area.data() + row * copy->width * 4,
                        pixels.data() + ((copy->src_y + row) * width + copy->src_x) * 4,
                        std::size_t{copy->width} * 4);
        put(copy->x, copy->y, copy->width, copy->height, area);
    } else if (auto* jpeg = std::get_if<JpegRect>(&event)) {
        ++jpegs;
        auto decoded = decode_jpeg_rect(jpeg->width, jpeg->height, jpeg->data);
        if (decoded) put(jpeg->x, jpeg->y, jpeg->width, jpeg->height, *decoded);
    } else if (auto* cursor = std::get_if<CursorShape>(&event)) {
        cursors.push_back(std::move(*cursor));
    } else if (auto* size = std::get_if<DesktopSize>(&event)) {
        // An event that repeats the current size keeps the pixels but is still added to `sizes`,
        // which tests count. A real change starts again from opaque black.
        if (size->width != width || size->height != height) {
            width = size->width;
            height = size->height;
            pixels.assign(std::size_t{width} * height * 4, 0);
            for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        }
        sizes.push_back(std::move(*size));
    } else if (auto* text = std::get_if<ServerClipboard>(&event)) {
        clipboard.push_back(text->text);
    } else if (std::holds_alternative<Bell>(event)) {
        ++bells;
    } else if (auto* err = std::get_if<ErrorEvent>(&event)) {
        error = err->text;
    }
}

bool Frame::matches(const Bytes& rgbx, std::uint32_t w, std::uint32_t h) const {
    if (w != width || h != height || rgbx.size() != pixels.size()) return false;
    // Only the three colour bytes count; the fourth may differ.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != rgbx[i] || pixels[i + 1] != rgbx[i + 1] || pixels[i + 2] != rgbx[i + 2])
            return false;
    return true;
}

// A round is one update request, then events until 300 ms pass without one, so a silent server
// uses up the default 40 rounds in about 12 seconds. Running out of rounds also returns ok, so
// callers check their own condition afterwards.
asio::awaitable<Status> pump_until(Client& client, Frame& frame, const std::function<bool()>& done,
                                   int rounds) {
    for (int round = 0; round < rounds && !done(); ++round) {
        if (Status st = co_await client.request_update(); !st) co_return st;
        for (;;) {
            auto event = co_await runtime::with_deadline(300ms, client.next_event());
            if (!event) break;  // quiet for a while: ask again
            // The outer value is empty on a timeout; the inner one holds an error when the client
            // itself failed.
            if (!*event) co_return std::move(*event).error();
            frame.apply(std::move(**event));
            if (frame.error) co_return make_error(*frame.error);
            if (done()) co_return ok_status();
        }
    }
    co_return ok_status();
}

asio::awaitable<Result<bool>> sync_frame(Client& client, Frame& frame, const Bytes& want, std::uint32_t w,
                                         std::uint32_t h, int rounds) {
    Status st = co_await pump_until(
        client, frame, [&] { return frame.matches(want, w, h); }, rounds);
    if (!st) co_return std::move(st).error();
    // Tested again because an ok status does not tell a match from rounds used up.
    co_return frame.matches(want, w, h);
}

}  // namespace quorv::vnc::rfb::testing
