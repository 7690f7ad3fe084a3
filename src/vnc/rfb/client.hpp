// The RFB client on the asynchronous runtime: the handshake over a connected TCP stream, then the
// server's events one at a time and the client's messages (keys, pointer, clipboard, update
// requests, desktop size requests).
//
// All calls on one client must run on the socket's executor (a strand): the event reader is one
// coroutine, and the sending calls may come from several (they are serialised by the client).
#pragma once

#include "core/result.hpp"
#include "vnc/rfb/events.hpp"
#include "vnc/rfb/security.hpp"
#include "vnc/rfb/wire.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorv::vnc::rfb {

// Not an aggregate on purpose: GCC 12 copies a prvalue aggregate argument of a coroutine bit by bit,
// which frees the vector twice.
struct ClientSettings {
    ClientSettings() = default;
    std::string password;                                       // may be empty; never logged
    std::vector<std::int32_t> encodings = default_encodings();  // tests may offer fewer
    bool shared = true;                                         // other viewers stay connected
};

struct ServerInfo {
    ProtocolVersion version = ProtocolVersion::v3_8;
    std::uint8_t security_type = 0;
    std::uint16_t width = 0, height = 0;
    std::string name;  // UTF-8
};

class Client {
  public:
    // Runs the handshake over `socket` (connected; TCP no-delay is the caller's) and sends the pixel
    // format and the encodings. Failures carry an RfbErrc (see errors.hpp).
    static boost::asio::awaitable<Result<std::shared_ptr<Client>>> handshake(
        boost::asio::ip::tcp::socket socket, ClientSettings settings);

    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const ServerInfo& info() const;

    // The next server event; the first is the initial desktop size. A failure is a broken
    // connection (its operating-system text). After an ErrorEvent nothing more comes. Safe to
    // cancel: bytes read stay buffered for the next call.
    boost::asio::awaitable<Result<ServerEvent>> next_event();
    // From now on the rows of pixel rectangles go to `sink` while next_event reads them (it yields
    // RowsWritten in place of RawRect); raw rows go from the received bytes straight to the sink.
    void set_row_sink(RowSink sink);

    boost::asio::awaitable<Status> send_key(std::uint32_t keysym, bool down);
    boost::asio::awaitable<Status> send_pointer(std::uint16_t x, std::uint16_t y, std::uint8_t buttons);
    // `text` is sent as it is (convert it first with clipboard_text_to_ascii).
    boost::asio::awaitable<Status> send_clipboard(std::string text);
    // Asks for an update of the whole desktop: the first request (and the first after a size change)
    // for all of it, later ones for changes only.
    boost::asio::awaitable<Status> request_update();
    // Asks the server to change the desktop size and waits until `deadline` for its answer (read by
    // next_event, which must keep running). Answers the new size, or the reason it was not done.
    // Asked before the server's screen layout is known (it comes with the first update), it first
    // waits for that update, within the same deadline; a first update without a layout means the
    // server cannot change its size.
    boost::asio::awaitable<Result<DesktopSize>> resize(std::uint16_t width, std::uint16_t height,
                                                       std::chrono::steady_clock::time_point deadline);
    // Closes the connection; later calls fail with "The VNC client isn't started. Or it is already closed".
    boost::asio::awaitable<void> close();

  private:
    struct State;
    explicit Client(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorv::vnc::rfb
