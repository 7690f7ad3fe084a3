// The RemoteApp channel of one connection on FreeRDP's "rail" static channel client: FreeRDP
// decodes the server's PDUs and calls us (possibly on its channel thread); we keep them in an inbox
// and the session thread feeds them to the channel's client state (rail::Client), sends what that
// returns through FreeRDP's client PDUs, and forwards the recorded events.
#pragma once

#include <freerdp/client/rail.h>
#include <freerdp/freerdp.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rdp/rail_client.hpp"

namespace quorv::rdp {

class RailChannel {
  public:
    // `wake` is called after a server PDU reached the inbox (the session sets its wake-up event).
    RailChannel(std::uint32_t build_number, std::uint32_t client_status_flags, std::uint16_t desktop_width,
                std::uint16_t desktop_height, std::function<void()> wake);
    ~RailChannel();
    RailChannel(const RailChannel&) = delete;
    RailChannel& operator=(const RailChannel&) = delete;

    // Loads FreeRDP's RAIL channel client into the connection; false when it cannot.
    static bool load(rdpChannels* channels, rdpSettings* settings);

    // FreeRDP's client came up or went away (from its channel-connected notices).
    void attach(RailClientContext* context);
    void detach(RailClientContext* context);
    bool attached() const;

    // Feeds the inbox to the client state and sends its answers; an error ends the session.
    Status pump();
    // A request from the application; the error says why it was not queued or not sent. The
    // Result says whether the failure was in queueing (false) or in sending (true).
    struct RequestFailure {
        bool sending = false;
        std::string error;
    };
    std::optional<RequestFailure> request(const rail::Request& request);
    // The 250 ms grace period after the server's handshake ran out: release the queued requests.
    Status release_queue();
    std::vector<rail::Event> take_events() { return client_.take_events(); }
    void set_desktop_size(std::uint16_t width, std::uint16_t height);

    // Server PDUs from FreeRDP's callbacks.
    void received(rail::ServerPdu pdu);
    // Sends the client's handshake through FreeRDP's own sender (replaced while attached).
    UINT send_handshake(RailClientContext* context, const RAIL_HANDSHAKE_ORDER* order);

  private:
    Status send(const std::vector<rail::Message>& messages);

    rail::Client client_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    RailClientContext* context_ = nullptr;
    UINT (*freerdp_handshake_)(RailClientContext*, const RAIL_HANDSHAKE_ORDER*) = nullptr;
    std::deque<rail::ServerPdu> inbox_;
};

}  // namespace quorv::rdp
