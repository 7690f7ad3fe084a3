// The microphone channel ("AUDIO_INPUT") on FreeRDP's own audio input client and its capture
// backends, with one change: what the client writes on its channel does not go out from FreeRDP's
// threads but becomes a SendDvcMessages input of the session, which the session's loop writes in
// order with everything else it sends. The addin provider answers "audin" with `audio_input_entry`,
// which loads FreeRDP's client through wrappers of its entry points, its channel manager, its
// listener and its channel.
#pragma once

#include <freerdp/addin.h>
#include <freerdp/dvc.h>
#include <freerdp/freerdp.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorv::rdp {

class InputQueue;

// What the wrapped client shares with its session (one per connection).
class AudioInputLink {
  public:
    explicit AudioInputLink(std::weak_ptr<InputQueue> queue) : queue_(std::move(queue)) {}

    // FreeRDP's side: the real channel manager, once the client is initialized.
    void initialized(IWTSVirtualChannelManager* manager);
    // From the client's channel (any thread): appends SendDvcMessages to the session's input queue
    // without waiting; false when the queue is full or closed (the message is dropped).
    bool queue(std::uint32_t channel_id, std::span<const std::uint8_t> message);
    // The session's side: writes `message` on the open dynamic channel `channel_id`. An error
    // sentence when there is no such channel or FreeRDP refused the write.
    std::optional<std::string> write(std::uint32_t channel_id, std::span<const std::uint8_t> message);

  private:
    std::weak_ptr<InputQueue> queue_;
    std::mutex mutex_;
    IWTSVirtualChannelManager* manager_ = nullptr;
};

// The session's link for a connection's context; defined by the session.
std::shared_ptr<AudioInputLink> audio_input_link_of(rdpContext* context);

// The dynamic channel plugin entry for "audin" (a PDVC_PLUGIN_ENTRY), for the addin provider.
PVIRTUALCHANNELENTRY audio_input_entry();

}  // namespace quorv::rdp
