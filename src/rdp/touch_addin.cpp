/*
 * Turns server messages from the input channel into client state, and writes encoded touch and pen
 * frames back on the calling thread. FreeRDP drives it through C callback structs: `entry`
 * registers a plugin, `initialize` creates its listener, a new connection calls `opened`, and the
 * data and close callbacks feed `received` and `closed`. One mutex guards the state shared by
 * FreeRDP's threads and the session. Contacts are refused until the server's ready message has
 * been answered, and change notifications run with that mutex released.
 */
#include "rdp/touch_addin.hpp"

#include <freerdp/channels/rdpei.h>
#include <winpr/stream.h>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/touch_wire.hpp"

namespace quorv::rdp {

namespace {

// Only the address of this constant matters, as a unique tag; its value is never used.
constexpr char kNoticeTag = 0;

}  // namespace

InputChannelNotice input_channel_notice(const std::shared_ptr<InputChannelClient>& client) {
    return InputChannelNotice{&kNoticeTag, client};
}

// The tag is compared before the cast, so a foreign interface is read no further than its first
// pointer. Ours gives null too once the last owner of the client is gone.
std::shared_ptr<InputChannelClient> input_client_of(void* iface) {
    // Both interfaces start with a pointer: FreeRDP's context with its plugin, ours with the tag.
    if (!iface || *static_cast<const void* const*>(iface) != &kNoticeTag) return nullptr;
    return static_cast<InputChannelNotice*>(iface)->client.lock();
}

// Clears whatever an earlier channel left behind: contacts wait for a new ready message, and the
// first frame sent has offset 0.
void InputChannelClient::opened(IWTSVirtualChannel* channel) {
    std::lock_guard lock(mutex_);
    channel_ = channel;
    server_version_.reset();
    suspended_ = false;
    last_frame_at_.reset();
}

// The inner scope releases the lock before `changed`, which takes the same non-recursive mutex and
// would deadlock. The suspended flag and frame time stay, since `opened` resets them.
void InputChannelClient::closed() {
    {
        std::lock_guard lock(mutex_);
        channel_ = nullptr;
        server_version_.reset();
    }
    changed();
}

void InputChannelClient::on_change(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

// Copies the callback under the lock and calls it outside, so the callback can itself call `state`
// or `on_change`.
void InputChannelClient::changed() {
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        notify = changed_;
    }
    if (notify) notify();
}

TouchChannelState InputChannelClient::state() const {
    std::lock_guard lock(mutex_);
    if (!ready_locked()) return TouchChannelState::Closed;
    return suspended_ ? TouchChannelState::Suspended : TouchChannelState::Ready;
}

// A message that cannot be parsed leaves the state untouched and notifies nobody. Each parsed one
// notifies, even when the state stays the same, so the callback must accept repeats.
UINT InputChannelClient::received(std::span<const std::uint8_t> bytes) {
    auto message = touch::wire::read_server_message(bytes);
    if (!message) {
        QLOG_WARN(kRdpLog, "Touch input channel: {}", message.error().message);
        return ERROR_INVALID_DATA;
    }
    const UINT rc = apply(*message);
    changed();
    return rc;
}

UINT InputChannelClient::apply(const touch::wire::ServerMessage& message) {
    std::lock_guard lock(mutex_);
    switch (message.event) {
        case touch::wire::kServerReady: {
            if (!channel_) return ERROR_INTERNAL_ERROR;
            const auto answer = touch::wire::client_ready(kTouchClientReadyFlags, kTouchClientVersion,
                                                          touch::kMaxTouchContacts);
            const UINT rc =
                channel_->Write(channel_, static_cast<ULONG>(answer.size()), answer.data(), nullptr);
            if (rc != CHANNEL_RC_OK) return rc;
            // Set only after the answer is written: a failed write leaves the state Closed. The
            // lock is held throughout, so no contact can go out ahead of the answer.
            server_version_ = message.version;
            return CHANNEL_RC_OK;
        }
        case touch::wire::kSuspendTouch:
            suspended_ = true;
            return CHANNEL_RC_OK;
        case touch::wire::kResumeTouch:
            suspended_ = false;
            return CHANNEL_RC_OK;
        // Other events count as handled, so an unfamiliar message does not fail the channel.
        default:
            return CHANNEL_RC_OK;
    }
}

std::optional<std::uint32_t> InputChannelClient::server_version() const {
    std::lock_guard lock(mutex_);
    return server_version_;
}

// Microseconds since the previous frame, or 0 for the first: frames at 5.000 s and 5.016 s give 0,
// then 16000. It moves the stored time at once, so a caller whose encoding fails must put the old
// one back.
std::uint64_t InputChannelClient::next_offset_us_locked() {
    const auto now = Clock::now();
    const auto previous = last_frame_at_;
    last_frame_at_ = now;
    if (!previous) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - *previous).count());
}

// The caller holds the mutex and has checked that the channel is open; the pointer is not tested
// here.
TouchSendResult InputChannelClient::write_locked(const std::vector<std::uint8_t>& message) {
    const UINT rc = channel_->Write(channel_, static_cast<ULONG>(message.size()), message.data(), nullptr);
    if (rc != CHANNEL_RC_OK)
        return {TouchSend::WriteFailed, fmt::format("the input channel refused a message (error {})", rc)};
    return {TouchSend::Sent, {}};
}

TouchSendResult InputChannelClient::send_touch(const std::vector<touch::Frame>& frames) {
    std::lock_guard lock(mutex_);
    if (!ready_locked() || suspended_) return {TouchSend::NotNow, {}};
    // Kept so that a frame that cannot be encoded does not shift the time base. With frames at 0,
    // 10 and 25 ms and the second one failing, the third carries 25000, not 15000.
    const auto previous = last_frame_at_;
    auto message = touch::wire::touch_event(frames, next_offset_us_locked());
    if (!message) {
        last_frame_at_ = previous;
        return {TouchSend::Failed, message.error().message};
    }
    return write_locked(*message);
}

TouchSendResult InputChannelClient::send_pen(const std::vector<touch::PenFrame>& frames) {
    std::lock_guard lock(mutex_);
    // `ready_locked` must come first: it establishes that the version has a value before it is
    // dereferenced.
    if (!ready_locked() || suspended_ || *server_version_ < touch::wire::kVersion2)
        return {TouchSend::NotNow, {}};
    const auto previous = last_frame_at_;
    auto message = touch::wire::pen_event(frames, next_offset_us_locked());
    if (!message) {
        last_frame_at_ = previous;
        return {TouchSend::Failed, message.error().message};
    }
    return write_locked(*message);
}

// Unlike contacts, this goes out while touch is suspended too, and it leaves the frame time alone.
TouchSendResult InputChannelClient::dismiss_hovering(std::uint8_t contact_id) {
    std::lock_guard lock(mutex_);
    if (!ready_locked()) return {TouchSend::NotNow, {}};
    return write_locked(touch::wire::dismiss_hovering(contact_id));
}

namespace {

// FreeRDP's interfaces are C structs whose first member is the interface; each of ours starts with
// it, so FreeRDP's pointer is ours.
struct ChannelCallback {
    IWTSVirtualChannelCallback iface{};
    // A share of its own, so the client outlives the plugin for as long as this channel is open.
    std::shared_ptr<InputChannelClient> client;
};

struct ListenerCallback {
    IWTSListenerCallback iface{};
    std::shared_ptr<InputChannelClient> client;
};

struct Plugin {
    IWTSPlugin iface{};
    ListenerCallback listener_callback;
    IWTSListener* listener = nullptr;
    IWTSVirtualChannelManager* manager = nullptr;
    std::shared_ptr<InputChannelClient> client = std::make_shared<InputChannelClient>();
    // Built from `client`, so it must stay declared after it: members are initialized in
    // declaration order.
    InputChannelNotice notice = input_channel_notice(client);
};

// Valid only where `iface` is the first member of T; the compiler does not check this.
template <class T, class I>
T* ours(I* iface) {
    return reinterpret_cast<T*>(iface);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Passes on just the unread rest of the stream, as a view without a copy.
UINT on_data_received(IWTSVirtualChannelCallback* callback, wStream* data) {
    auto* self = ours<ChannelCallback>(callback);
    return self->client->received(
        std::span<const std::uint8_t>(Stream_Pointer(data), Stream_GetRemainingLength(data)));
}

// Takes back the ownership released in `on_new_channel`; the callback is gone when this returns.
UINT on_close(IWTSVirtualChannelCallback* callback) {
    std::unique_ptr<ChannelCallback> self(ours<ChannelCallback>(callback));
    self->client->closed();
    return CHANNEL_RC_OK;
}

UINT on_new_channel(IWTSListenerCallback* listener, IWTSVirtualChannel* channel, BYTE* /*data*/, BOOL* accept,
                    IWTSVirtualChannelCallback** callback) {
    auto* self = ours<ListenerCallback>(listener);
    auto made = std::make_unique<ChannelCallback>();
    made->iface.OnDataReceived = on_data_received;
    made->iface.OnClose = on_close;
    made->client = self->client;
    // Done before the callback is handed over, so a ready message finds the channel pointer set.
    self->client->opened(channel);
    *accept = TRUE;
    *callback = &made.release()->iface;  // FreeRDP hands it back to on_close, which frees it
    return CHANNEL_RC_OK;
}

UINT initialize(IWTSPlugin* plugin, IWTSVirtualChannelManager* manager) {
    auto* self = ours<Plugin>(plugin);
    self->manager = manager;
    const UINT rc = manager->CreateListener(manager, RDPEI_DVC_CHANNEL_NAME, 0,
                                            &self->listener_callback.iface, &self->listener);
    if (rc != CHANNEL_RC_OK) return rc;
    // The channel notices carry this pointer: the session finds the client by it.
    self->listener->pInterface = self->iface.pInterface;
    return CHANNEL_RC_OK;
}

// Frees the plugin along with its listener callback and notice. The client itself lives on while a
// channel callback or the session still holds it.
UINT terminated(IWTSPlugin* plugin) {
    std::unique_ptr<Plugin> self(ours<Plugin>(plugin));
    if (self->manager && self->listener)
        IFCALL(self->manager->DestroyListener, self->manager, self->listener);
    return CHANNEL_RC_OK;
}

// A second call finds the registered plugin and succeeds without making another. If registration
// fails, the unique pointer frees the new plugin.
UINT entry(IDRDYNVC_ENTRY_POINTS* points) {
    if (points->GetPlugin(points, "rdpei")) return CHANNEL_RC_OK;
    auto plugin = std::make_unique<Plugin>();
    plugin->iface.Initialize = initialize;
    plugin->iface.Terminated = terminated;
    plugin->iface.pInterface = &plugin->notice;
    plugin->listener_callback.iface.OnNewChannelConnection = on_new_channel;
    plugin->listener_callback.client = plugin->client;
    const UINT rc = points->RegisterPlugin(points, "rdpei", &plugin->iface);
    if (rc != CHANNEL_RC_OK) return rc;
    (void)plugin.release();  // FreeRDP's channel manager owns it now: `terminated` frees it
    return CHANNEL_RC_OK;
}

}  // namespace

// The returned type does not match the signature of `entry`, so the pointer must be converted back
// to a PDVC_PLUGIN_ENTRY before it is called.
PVIRTUALCHANNELENTRY touch_channel_entry() {
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<void (*)()>(entry));
}

}  // namespace quorv::rdp
