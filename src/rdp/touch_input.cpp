/*
 * Connects the session to whichever input client FreeRDP currently announces. `attach` and
 * `detach` swap the client under the lock; sends and state queries take a shared copy of it and
 * work on that unlocked. Without a client, the state is Closed and valid input is answered with
 * NotNow.
 */
#include "rdp/touch_input.hpp"

#include "rdp/touch_addin.hpp"

namespace quorv::rdp {

std::string_view touch_state_name(TouchChannelState state) {
    switch (state) {
        case TouchChannelState::Ready:
            return "ready";
        case TouchChannelState::Suspended:
            return "suspended";
        case TouchChannelState::Closed:
            break;
    }
    return "closed";
}

TouchChannel::~TouchChannel() {
    // FreeRDP's threads may outlive the session's side: they stop calling back into it.
    if (auto c = client()) c->on_change({});
}

// The callback is installed before the client is published, and the closing call reports whatever
// state the client had already reached.
void TouchChannel::attach(void* iface) {
    auto client = input_client_of(iface);
    if (!client) return;
    client->on_change(changed_);
    {
        std::lock_guard lock(mutex_);
        iface_ = iface;
        client_ = std::move(client);
    }
    if (changed_) changed_();
}

void TouchChannel::detach(void* iface) {
    std::shared_ptr<InputChannelClient> gone;
    {
        std::lock_guard lock(mutex_);
        // A notice for another interface must not drop the client attached now.
        if (!iface || iface != iface_) return;
        iface_ = nullptr;
        gone = std::move(client_);
    }
    if (gone) gone->on_change({});
    if (changed_) changed_();
}

TouchChannelState TouchChannel::state() {
    const auto c = client();
    return c ? c->state() : TouchChannelState::Closed;
}

// The returned share keeps the client alive through a send even if `detach` runs meanwhile.
std::shared_ptr<InputChannelClient> TouchChannel::client() {
    std::lock_guard lock(mutex_);
    return client_;
}

// Validation comes first, so faulty contacts give Failed even when no channel is attached.
TouchSendResult TouchChannel::send_touch(const std::vector<touch::Frame>& frames) {
    if (auto valid = touch::validate_frames(frames); !valid) return {TouchSend::Failed, valid.message()};
    const auto c = client();
    return c ? c->send_touch(frames) : TouchSendResult{TouchSend::NotNow, {}};
}

TouchSendResult TouchChannel::send_pen(const std::vector<touch::PenFrame>& frames) {
    if (auto valid = touch::validate_pen_frames(frames); !valid) return {TouchSend::Failed, valid.message()};
    const auto c = client();
    return c ? c->send_pen(frames) : TouchSendResult{TouchSend::NotNow, {}};
}

TouchSendResult TouchChannel::dismiss_hovering(std::uint8_t contact_id) {
    const auto c = client();
    return c ? c->dismiss_hovering(contact_id) : TouchSendResult{TouchSend::NotNow, {}};
}

}  // namespace quorv::rdp
