/*
 * Ties the life of a ClipboardChannel to FreeRDP's channel events. load() comes before connecting,
 * channel_connected() builds and binds the channel, and drain() and tick() then work on whatever
 * channel is bound, if there is one. The queue outlives single connections, while the channel and
 * its backend do not.
 */
#include "rdp/clipboard_session.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/freerdp.h>
#include <freerdp/settings.h>

#include <cstring>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

SessionClipboard::SessionClipboard(std::optional<ClipboardBackendFactory> factory,
                                   std::shared_ptr<ClipboardQueue> queue, std::string log_id)
    : factory_(std::move(factory)), queue_(std::move(queue)), log_id_(std::move(log_id)) {}

SessionClipboard::~SessionClipboard() {
    drop_channel();
}

bool SessionClipboard::load(rdpContext* context, rdpSettings* settings) {
    // Without a backend there is nothing to load, which counts as success.
    if (!factory_ || !*factory_) return true;
    freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, TRUE);
    auto entry = reinterpret_cast<PVIRTUALCHANNELENTRYEX>(
        reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
            CLIPRDR_SVC_CHANNEL_NAME, nullptr, nullptr,
            FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
    return entry && freerdp_channels_client_load_ex(context->channels, settings, entry, settings) == 0;
}

void SessionClipboard::channel_connected(const char* name, void* iface) {
    if (!factory_ || !*factory_ || std::strcmp(name, CLIPRDR_SVC_CHANNEL_NAME) != 0) return;
    // Clears away a channel still bound from an earlier connect before its pointers are
    // overwritten.
    drop_channel();
    context_ = static_cast<CliprdrClientContext*>(iface);
    channel_ = std::make_unique<ClipboardChannel>((*factory_)(), cliprdr_wire(context_), log_id_);
    bind_cliprdr(context_, channel_.get());
}

void SessionClipboard::channel_disconnected(const char* name, void* iface) {
    if (std::strcmp(name, CLIPRDR_SVC_CHANNEL_NAME) != 0 || iface != context_) return;
    drop_channel();
}

void SessionClipboard::drop_channel() {
    // Unbinding comes first because the context was bound to the raw channel pointer, which dies
    // with the reset below. A second call finds both pointers null and does nothing.
    if (context_) unbind_cliprdr(context_);
    context_ = nullptr;
    channel_.reset();
}

Status SessionClipboard::drain() {
    if (!queue_) return ok_status();
    while (auto command = queue_->take()) {
        // Commands arriving while no channel is bound are taken and dropped, not kept for the next
        // connection.
        if (!channel_) {
            QLOG_WARN(kRdpLog, "Clipboard event received, but Cliprdr is not available");
            continue;
        }
        if (auto done = channel_->handle(std::move(*command)); !done) return done;
    }
    return ok_status();
}

std::uint64_t SessionClipboard::tick(std::uint64_t now_ms) {
    // The first call sweeps at once, as next_sweep_ starts at 0. A sweep at 12000 sets 17000 and
    // returns 5000; a call at 16000 returns 1000. The time moves on even without a channel.
    if (now_ms >= next_sweep_) {
        if (channel_) {
            if (auto swept = channel_->sweep(); !swept)
                QLOG_WARN(kRdpLog, "Clipboard timeout cleanup failed error={}", swept.message());
        }
        next_sweep_ = now_ms + kClipboardSweepMs;
    }
    return next_sweep_ - now_ms;
}

}  // namespace quorv::rdp
