// The Display Control dynamic channel of one connection (FreeRDP's "disp" client): whether the
// server opened it and sent its capabilities, and the monitor layout that asks it for a new size.
// FreeRDP reports the channel and the capabilities on its channel thread; the session thread asks.
#pragma once

#include <freerdp/client/disp.h>
#include <freerdp/freerdp.h>

#include <functional>
#include <mutex>

#include "rdp/resize_queue.hpp"

namespace quorv::rdp {

class DisplayControl {
  public:
    // `wake` is called (on FreeRDP's thread) when the capabilities arrive.
    explicit DisplayControl(std::function<void()> wake) : wake_(std::move(wake)) {}
    DisplayControl(const DisplayControl&) = delete;
    DisplayControl& operator=(const DisplayControl&) = delete;

    // Adds the channel to the dynamic channels the connection asks for; false when refused.
    static bool request_channel(rdpSettings* settings);

    // FreeRDP's channel events, for every channel (others are ignored).
    void channel_connected(const char* name, void* iface);
    void channel_disconnected(const char* name, void* iface);
    // The connection is gone: forget its channel.
    void reset();

    // Not ready until the server has opened the channel and sent its capabilities (FreeRDP does
    // not tell whether a server will open it at all); unavailable once the server closed it.
    DisplayControlState state() const;
    // Sends a one-monitor layout of the request's size; false when FreeRDP refuses it.
    bool send_layout(const ResizeRequest& request);

  private:
    static UINT on_caps(DispClientContext* context, UINT32 max_monitors, UINT32 factor_a, UINT32 factor_b);

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    DispClientContext* disp_ = nullptr;
    bool caps_ = false;
    bool closed_ = false;
};

}  // namespace quorv::rdp
