// Test side of the client: runs coroutines on a strand of a private io_context, connects to a port
// on 127.0.0.1, and keeps a frame that the server's events are applied to.
#pragma once

#include "core/result.hpp"
#include "vnc/rfb/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorv::vnc::rfb::testing {

// Runs `body` to its end on a strand of a fresh io_context.
void run_on_strand(std::function<boost::asio::awaitable<void>()> body);

boost::asio::awaitable<Result<std::shared_ptr<Client>>> connect_client(std::uint16_t port,
                                                                       ClientSettings settings);

struct Frame {
    std::uint16_t width = 0, height = 0;
    Bytes pixels;  // red, green, blue, 255
    int raw = 0, copies = 0, jpegs = 0;
    std::vector<CursorShape> cursors;
    std::vector<DesktopSize> sizes;
    std::vector<std::string> clipboard;
    int bells = 0;
    std::optional<std::string> error;

    void apply(ServerEvent event);
    bool matches(const Bytes& rgbx, std::uint32_t w, std::uint32_t h) const;
};

// Asks for updates and applies what comes until the frame equals `want` (w × h) or `rounds` quiet
// periods passed; true when it matched. Fails on a broken connection.
boost::asio::awaitable<Result<bool>> sync_frame(Client& client, Frame& frame, const Bytes& want,
                                                std::uint32_t w, std::uint32_t h, int rounds = 40);
// Applies events until `done()` holds or `rounds` quiet periods passed, asking for updates meanwhile.
boost::asio::awaitable<Status> pump_until(Client& client, Frame& frame, const std::function<bool()>& done,
                                          int rounds = 40);

}  // namespace quorv::vnc::rfb::testing
