#include "rdp/audio_input_addin.hpp"

#include <freerdp/channels/channels.h>
#include <winpr/wtsapi.h>

#include <cstring>

#include "logging/log.hpp"
#include "rdp/input_queue.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

// Called with the real manager when the plugin starts and with null when it ends; after that,
// write() reports a missing channel instead of using a manager that is going away.
void AudioInputLink::initialized(IWTSVirtualChannelManager* manager) {
    std::lock_guard lock(mutex_);
    manager_ = manager;
}

bool AudioInputLink::queue(std::uint32_t channel_id, std::span<const std::uint8_t> message) {
    // The link holds the queue weakly, so it doesn't prolong the queue's life; the lock keeps it
    // alive for this one offer and yields null once its owner has let go.
    const auto queue = queue_.lock();
    if (queue && queue->offer(input::SendDvcMessages{channel_id, {{message.begin(), message.end()}}}) ==
                     InputOffer::Accepted)
        return true;
    QLOG_WARN(kRdpLog, "send AUDIO_INPUT messages to the event loop: the session's input queue is {}",
              queue ? "full" : "closed");
    return false;
}

std::optional<std::string> AudioInputLink::write(std::uint32_t channel_id,
                                                 std::span<const std::uint8_t> message) {
    // Held across both the lookup and the write, so plugin_terminated, which clears the manager
    // under the same mutex, waits for a running write to finish.
    std::lock_guard lock(mutex_);
    // This is the real manager, so the lookup yields the real channel. A ProxyChannel here would
    // put the message back on the queue instead of sending it.
    IWTSVirtualChannel* channel = manager_ ? manager_->FindChannelById(manager_, channel_id) : nullptr;
    if (!channel) return "no open dynamic channel has the id " + std::to_string(channel_id);
    const UINT rc = channel->Write(channel, static_cast<ULONG>(message.size()), message.data(), nullptr);
    if (rc != CHANNEL_RC_OK)
        return "the dynamic channel refused the message (error " + std::to_string(rc) + ")";
    return std::nullopt;
}

namespace audin_wrappers {

// FreeRDP's client sees these in place of the real objects; each starts with the interface it
// stands for, so a pointer to the interface is a pointer to the wrapper.
struct ProxyChannel {
    IWTSVirtualChannel iface{};
    IWTSVirtualChannel* real = nullptr;
    IWTSVirtualChannelManager* manager = nullptr;  // the real one
    // Read once from the real manager in new_channel. The queued message carries this id, and
    // write() finds the real channel by it.
    std::uint32_t id = 0;
    std::shared_ptr<AudioInputLink> link;
};

// Declared ahead because the callback and manager wrappers point back to the plugin, while the
// plugin holds the manager wrapper by value.
struct ProxyPlugin;

struct ProxyListenerCallback {
    IWTSListenerCallback iface{};
    IWTSListenerCallback* inner = nullptr;
    ProxyPlugin* plugin = nullptr;
};

struct ProxyManager {
    IWTSVirtualChannelManager iface{};
    IWTSVirtualChannelManager* real = nullptr;
    ProxyPlugin* plugin = nullptr;
};

// Owns the other long-lived wrappers. The raw plugin pointers in the manager and the callbacks
// stay valid because those objects live inside this one and end with it.
struct ProxyPlugin {
    IWTSPlugin iface{};
    IWTSPlugin* inner = nullptr;
    ProxyManager manager;
    std::shared_ptr<AudioInputLink> link;
    std::mutex mutex;  // the channel and callback lists: FreeRDP's channel threads add to them
    // Held by pointer because FreeRDP's client keeps the address of each wrapper: growing the
    // vector moves the pointers, not the objects.
    std::vector<std::unique_ptr<ProxyChannel>> channels;
    std::vector<std::unique_ptr<ProxyListenerCallback>> callbacks;
};

// Lives on the stack of audin_entry, so it is valid only during the client's entry call;
// register_plugin copies the link into the plugin for later use.
struct ProxyEntryPoints {
    IDRDYNVC_ENTRY_POINTS iface{};
    IDRDYNVC_ENTRY_POINTS* real = nullptr;
    std::shared_ptr<AudioInputLink> link;
};

// The cast holds only while `iface` is the first member of the wrapper and the pointer really came
// from a wrapper of type Proxy; neither is checked.
template <class Proxy, class Iface>
Proxy& proxy_of(Iface* iface) {
    return *reinterpret_cast<Proxy*>(iface);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Success means queued, not sent: the result of the real write reaches the session's loop, not the
// client. A full or closed queue is reported as CHANNEL_RC_NO_BUFFER.
UINT channel_write(IWTSVirtualChannel* channel, ULONG size, const BYTE* buffer, void*) {
    auto& c = proxy_of<ProxyChannel>(channel);
    return c.link->queue(c.id, {buffer, size}) ? CHANNEL_RC_OK : CHANNEL_RC_NO_BUFFER;
}

// Goes straight to the real channel, not through the queue. The wrapper stays in the plugin's
// list, so the client's pointer to it outlives the close.
UINT channel_close(IWTSVirtualChannel* channel) {
    auto& c = proxy_of<ProxyChannel>(channel);
    return c.real->Close(c.real);
}

// Runs when the server opens a channel on a wrapped listener: it wraps the real channel and passes
// the wrapper to the client's own callback, so the client writes through channel_write.
UINT new_channel(IWTSListenerCallback* callback, IWTSVirtualChannel* channel, BYTE* data, BOOL* accept,
                 IWTSVirtualChannelCallback** channel_callback) {
    auto& cb = proxy_of<ProxyListenerCallback>(callback);
    auto proxy = std::make_unique<ProxyChannel>();
    proxy->iface.Write = channel_write;
    proxy->iface.Close = channel_close;
    proxy->real = channel;
    proxy->manager = cb.plugin->manager.real;
    proxy->id = proxy->manager->GetChannelId(channel);
    proxy->link = cb.plugin->link;
    // Taken before the move below, which leaves `proxy` empty.
    IWTSVirtualChannel* seen = &proxy->iface;
    {
        // Covers only the insertion. The client's callback runs after it is released, because a
        // FindChannelById call from there takes the same non-recursive mutex and would deadlock.
        std::lock_guard lock(cb.plugin->mutex);
        cb.plugin->channels.push_back(std::move(proxy));
    }
    return cb.inner->OnNewChannelConnection(cb.inner, seen, data, accept, channel_callback);
}

// Registers the wrapped callback with the real manager, so that new connections arrive in
// new_channel first. The wrapper is stored before registration because the real manager keeps only
// a raw pointer to it.
UINT create_listener(IWTSVirtualChannelManager* manager, const char* name, ULONG flags,
                     IWTSListenerCallback* callback, IWTSListener** listener) {
    auto& m = proxy_of<ProxyManager>(manager);
    auto proxy = std::make_unique<ProxyListenerCallback>();
    proxy->iface.OnNewChannelConnection = new_channel;
    proxy->inner = callback;
    proxy->plugin = m.plugin;
    IWTSListenerCallback* seen = &proxy->iface;
    {
        std::lock_guard lock(m.plugin->mutex);
        m.plugin->callbacks.push_back(std::move(proxy));
    }
    return m.real->CreateListener(m.real, name, flags, seen, listener);
}

// Answers from the stored id, since the real manager would take the wrapper for one of its own
// channel objects.
UINT32 channel_id(IWTSVirtualChannel* channel) {
    return proxy_of<ProxyChannel>(channel).id;
}

const char* channel_name(IWTSVirtualChannel* channel) {
    auto& c = proxy_of<ProxyChannel>(channel);
    return c.manager->GetChannelName(c.real);
}

// Returns the wrapper, not the real channel, so that a channel the client finds by id also writes
// through the queue. Null when no channel wrapped for this plugin has the id.
IWTSVirtualChannel* find_channel(IWTSVirtualChannelManager* manager, UINT32 id) {
    auto& m = proxy_of<ProxyManager>(manager);
    std::lock_guard lock(m.plugin->mutex);
    for (const auto& c : m.plugin->channels)
        if (c->id == id) return &c->iface;
    return nullptr;
}

UINT destroy_listener(IWTSVirtualChannelManager* manager, IWTSListener* listener) {
    auto& m = proxy_of<ProxyManager>(manager);
    return m.real->DestroyListener(m.real, listener);
}

UINT plugin_initialize(IWTSPlugin* plugin, IWTSVirtualChannelManager* manager) {
    auto& p = proxy_of<ProxyPlugin>(plugin);
    // Both places need the real manager before the client's Initialize runs: creating a listener
    // in there already goes through `manager.real`.
    p.manager.real = manager;
    p.link->initialized(manager);
    // The client sees the wrapped manager here. A callback it left null counts as success, here
    // and in the forwarders below.
    return p.inner->Initialize ? p.inner->Initialize(p.inner, &p.manager.iface) : CHANNEL_RC_OK;
}
UINT plugin_connected(IWTSPlugin* plugin) {
    auto& p = proxy_of<ProxyPlugin>(plugin);
    return p.inner->Connected ? p.inner->Connected(p.inner) : CHANNEL_RC_OK;
}
UINT plugin_disconnected(IWTSPlugin* plugin, DWORD code) {
    auto& p = proxy_of<ProxyPlugin>(plugin);
    return p.inner->Disconnected ? p.inner->Disconnected(p.inner, code) : CHANNEL_RC_OK;
}
UINT plugin_attached(IWTSPlugin* plugin) {
    auto& p = proxy_of<ProxyPlugin>(plugin);
    return p.inner->Attached ? p.inner->Attached(p.inner) : CHANNEL_RC_OK;
}
UINT plugin_detached(IWTSPlugin* plugin) {
    auto& p = proxy_of<ProxyPlugin>(plugin);
    return p.inner->Detached ? p.inner->Detached(p.inner) : CHANNEL_RC_OK;
}
UINT plugin_terminated(IWTSPlugin* plugin) {
    auto* p = &proxy_of<ProxyPlugin>(plugin);
    // Comes first: it waits for a write in progress and stops later ones before the client is torn
    // down.
    p->link->initialized(nullptr);
    const UINT rc = p->inner->Terminated ? p->inner->Terminated(p->inner) : CHANNEL_RC_OK;
    delete p;  // NOLINT(cppcoreguidelines-owning-memory): the carrier's plugin ends here
    return rc;
}

// Wraps the client's plugin and registers the wrapper in its place, so that the carrier's
// lifecycle calls come through the plugin_ functions.
UINT register_plugin(IDRDYNVC_ENTRY_POINTS* points, const char* name, IWTSPlugin* inner) {
    auto& e = proxy_of<ProxyEntryPoints>(points);
    auto plugin = std::make_unique<ProxyPlugin>();
    plugin->iface.Initialize = plugin_initialize;
    plugin->iface.Connected = plugin_connected;
    plugin->iface.Disconnected = plugin_disconnected;
    plugin->iface.Terminated = plugin_terminated;
    plugin->iface.Attached = plugin_attached;
    plugin->iface.Detached = plugin_detached;
    plugin->iface.pInterface = inner->pInterface;
    plugin->inner = inner;
    plugin->link = e.link;
    plugin->manager.iface.CreateListener = create_listener;
    plugin->manager.iface.GetChannelId = channel_id;
    plugin->manager.iface.FindChannelById = find_channel;
    plugin->manager.iface.GetChannelName = channel_name;
    plugin->manager.iface.DestroyListener = destroy_listener;
    // The plugin must keep this address from here on; releasing the unique_ptr below does not move
    // the object.
    plugin->manager.plugin = plugin.get();
    // If registration fails, the unique_ptr still owns the wrapper and frees it on return.
    const UINT rc = e.real->RegisterPlugin(e.real, name, &plugin->iface);
    if (rc == CHANNEL_RC_OK) (void)plugin.release();  // the carrier calls Terminated, which frees it
    return rc;
}

IWTSPlugin* get_plugin(IDRDYNVC_ENTRY_POINTS* points, const char* name) {
    auto& e = proxy_of<ProxyEntryPoints>(points);
    return e.real->GetPlugin(e.real, name);
}
ADDIN_ARGV* plugin_data(IDRDYNVC_ENTRY_POINTS* points) {
    auto& e = proxy_of<ProxyEntryPoints>(points);
    return e.real->GetPluginData(e.real);
}
void* rdp_settings(IDRDYNVC_ENTRY_POINTS* points) {
    auto& e = proxy_of<ProxyEntryPoints>(points);
    return e.real->GetRdpSettings(e.real);
}

UINT audin_entry(IDRDYNVC_ENTRY_POINTS* points) {
    // Asks FreeRDP's built-in table directly. The addin provider answers "audin" with this very
    // function, so going through it would lead back here.
    auto inner = reinterpret_cast<PDVC_PLUGIN_ENTRY>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
            "audin", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_DYNAMIC)));
    auto* settings = static_cast<rdpSettings*>(points->GetRdpSettings(points));
    auto* instance = settings ? static_cast<freerdp*>(settings->instance) : nullptr;
    if (!inner || !instance || !instance->context) return ERROR_INVALID_PARAMETER;
    ProxyEntryPoints proxy;
    proxy.iface.RegisterPlugin = register_plugin;
    proxy.iface.GetPlugin = get_plugin;
    proxy.iface.GetPluginData = plugin_data;
    proxy.iface.GetRdpSettings = rdp_settings;
    proxy.real = points;
    proxy.link = audio_input_link_of(instance->context);
    // Without a link there is no queue to write to, so the client isn't started at all.
    if (!proxy.link) return ERROR_INVALID_PARAMETER;
    return inner(&proxy.iface);
}

}  // namespace audin_wrappers

PVIRTUALCHANNELENTRY audio_input_entry() {
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<void (*)()>(audin_wrappers::audin_entry));
}

}  // namespace quorv::rdp
