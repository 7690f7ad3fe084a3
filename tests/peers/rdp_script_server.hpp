// A scripted RDP server on FreeRDP's server library, on 127.0.0.1, for what no real server does on
// demand: it accepts one client over TLS (a self-signed certificate it makes itself), activates
// it, opens the RDPDR channel, runs the device-redirection handshake until the client announces its
// devices, and then sends the device I/O requests a test gives it and hands back the replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorv::testpeers {

struct AnnouncedDevice {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string dos_name;  // the 8-byte preferred DOS name, NULs dropped
    std::vector<std::uint8_t> data;
};

// One mouse event the client sent: its PTR_FLAGS_* and its place.
struct PointerInput {
    std::uint16_t flags = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const PointerInput&) const = default;
};

// A channel a test scripts beside the device channel. Its calls run on the server's thread.
class ScriptedChannel {
  public:
    virtual ~ScriptedChannel() = default;
    // Before a client's connection is accepted; `settings` is the peer's rdpSettings.
    virtual void configure(void* settings) { (void)settings; }
    // After every wake-up once the client's connection is complete; `vcm` is the peer's channel
    // manager.
    virtual void poll(void* vcm) = 0;
    // The client went away.
    virtual void closed() {}
};

class RdpScriptServer {
  public:
    // Listens on a free 127.0.0.1 port; throws when the server cannot start.
    static std::unique_ptr<RdpScriptServer> start();
    ~RdpScriptServer();
    RdpScriptServer(const RdpScriptServer&) = delete;
    RdpScriptServer& operator=(const RdpScriptServer&) = delete;

    std::uint16_t port() const;
    // The devices of the client's announcement, once it arrives; nothing after `limit`.
    std::optional<std::vector<AnnouncedDevice>> devices(
        std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Sends one Device I/O Request PDU (its completion id at bytes 12..15) and returns the client's
    // Device I/O Response with that completion id; nothing when none came within `limit`.
    std::optional<std::vector<std::uint8_t>> request(
        const std::vector<std::uint8_t>& pdu, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Which of rdpdr, rdpsnd, cliprdr, drdynvc and rail the client joined, once its connection is
    // complete.
    std::optional<std::vector<std::string>> client_channels(
        std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Runs a Deactivation-Reactivation Sequence announcing a desktop of `width` x `height`.
    void resize_desktop(std::uint16_t width, std::uint16_t height);
    // Sends a logon notification (Save Session Info, plain logon) for session 1 and `user`.
    void notify_logon(const std::string& user);
    // Sends a Set Error Info PDU with `code` and closes the connection.
    void disconnect_with_error_info(std::uint32_t code);
    // Adds a scripted channel; before the client connects.
    void add_channel(std::shared_ptr<ScriptedChannel> channel);
    // Wakes the server's thread (a scripted channel has something to send).
    void wake();
    // Sends a logon extras notice carrying an auto-reconnect cookie for `logon_id`.
    void send_reconnect_cookie(std::uint32_t logon_id);
    // Closes the connection without saying why.
    void drop_connection();
    // Every PDU the client sent on the RDPDR channel so far, in order.
    std::vector<std::vector<std::uint8_t>> received() const;
    // Every mouse event the client sent so far, in order.
    std::vector<PointerInput> pointer_input() const;
    // Waits until `done` holds for the mouse events so far; false when `limit` passed first.
    bool wait_pointer(const std::function<bool(const std::vector<PointerInput>&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

    struct State;

  private:
    explicit RdpScriptServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorv::testpeers
