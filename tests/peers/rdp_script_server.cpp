/*
 * Runs a FreeRDP listener and at most one client on a single server thread, and plays the server
 * side of the "rdpdr" channel itself. Test threads never touch the peer: they queue PDUs or tasks
 * under the State mutex, set the wake event and wait on `changed` for results. The loop runs
 * tasks, polls the scripted channels and opens "rdpdr" only once the client is activated and has
 * asked for the screen. Losing a client returns the loop to listening, while what was recorded
 * stays readable.
 */
#include "peers/rdp_script_server.hpp"

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/session.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "peers/process.hpp"
#include "peers/tls_keys.hpp"
#include "rdp/freerdp_loggers.hpp"

namespace quorv::testpeers {

namespace {

namespace fs = std::filesystem;

// These are the 16-bit words of the packet header: kCore comes first in the packets built here and
// in those handle() acts on, and the others come second. kClientId is a 32-bit body value, sent in
// the announcement and repeated in the confirmation.
constexpr std::uint16_t kCore = 0x4472;
constexpr std::uint16_t kServerAnnounce = 0x496E;
constexpr std::uint16_t kClientIdConfirm = 0x4343;
constexpr std::uint16_t kClientName = 0x434E;
constexpr std::uint16_t kServerCapability = 0x5350;
constexpr std::uint16_t kClientCapability = 0x4350;
constexpr std::uint16_t kDeviceListAnnounce = 0x4441;
constexpr std::uint16_t kDeviceReply = 0x6472;
constexpr std::uint16_t kDeviceIoCompletion = 0x4943;
constexpr std::uint16_t kUserLoggedOn = 0x554C;
constexpr std::uint32_t kClientId = 0x2A;

// Appends numbers low byte first, so kCore goes out as 72 44. Unlike a PDU with a length field,
// nothing has to be patched in at the end.
class Writer {
  public:
    void u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> out;
};

// Reads past the end give 0, so a truncated packet matches no known header or yields an empty list
// instead of reading outside the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    if (o + 4 > b.size()) return 0;
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t o) {
    if (o + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}

std::vector<std::uint8_t> header_only(std::uint16_t packet) {
    Writer w;
    w.u16(kCore);
    w.u16(packet);
    return w.out;
}

// FreeRDP allocates this through ContextSize and hands callbacks a pointer to its rdpContext.
// `base` must stay the first member, or the casts back to PeerContext would find the wrong state.
struct PeerContext {
    rdpContext base;
    RdpScriptServer::State* state;
};

}  // namespace

// Shared by the server thread and the tests. The peer, the channel handles and the flags
// `activated`, `client_ready` and `closing` are used on the server thread without the lock; the
// members after the mutex, apart from `closing`, are shared under it.
struct RdpScriptServer::State {
    fs::path dir;
    std::uint16_t port = 0;
    freerdp_listener* listener = nullptr;
    freerdp_peer* peer = nullptr;
    HANDLE vcm = nullptr;
    HANDLE channel = nullptr;
    HANDLE wake = nullptr;
    bool activated = false;
    bool client_ready = false;  // the client asked for the screen: its channels are up
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Empty until the client announces at least one device; a later list with devices replaces it.
    std::optional<std::vector<AnnouncedDevice>> devices;
    std::optional<std::vector<std::string>> channels;
    // Keyed by completion id, so request() can pick out its own answer whatever order the client
    // replies in.
    std::map<std::uint32_t, std::vector<std::uint8_t>> replies;
    std::vector<std::vector<std::uint8_t>> received;
    std::vector<PointerInput> pointer;
    std::deque<std::vector<std::uint8_t>> outgoing;
    std::deque<std::function<void()>> tasks;  // run on the server thread with the client connected
    std::vector<std::shared_ptr<ScriptedChannel>> scripted;
    bool closing = false;  // drop the client once the tasks have run
    bool stopping = false;

    void run();
    // Copies the list under the lock, so that configure(), poll() and closed() run without it. The
    // copied pointers also keep each script alive during the call.
    std::vector<std::shared_ptr<ScriptedChannel>> scripted_now() {
        std::lock_guard lock(mutex);
        return scripted;
    }
    bool accept(freerdp_peer* client);
    void drop_peer();
    void write(const std::vector<std::uint8_t>& pdu) {
        ULONG written = 0;
        WTSVirtualChannelWrite(channel, reinterpret_cast<PCHAR>(const_cast<std::uint8_t*>(pdu.data())),
                               static_cast<ULONG>(pdu.size()), &written);
    }
    void open_channel();
    void read_channel();
    void handle(const std::vector<std::uint8_t>& pdu);
};

// Sends the server announcement at once, which starts the exchange that handle() carries on. If
// the open fails, `channel` stays null and run() tries again on a later round.
void RdpScriptServer::State::open_channel() {
    channel = WTSVirtualChannelOpen(vcm, WTS_CURRENT_SESSION, const_cast<LPSTR>("rdpdr"));
    if (!channel) return;
    Writer w;
    w.u16(kCore);
    w.u16(kServerAnnounce);
    w.u16(1);
    w.u16(0x000C);
    w.u32(kClientId);
    write(w.out);
}

// Records each packet whole, including those it does not act on, then answers the ones the device
// channel needs. It runs on the server thread, so its replies are written directly and do not go
// through `outgoing`.
void RdpScriptServer::State::handle(const std::vector<std::uint8_t>& pdu) {
    {
        std::lock_guard lock(mutex);
        received.push_back(pdu);
    }
    if (u16_at(pdu, 0) != kCore) return;
    switch (u16_at(pdu, 2)) {
        case kClientName: {
            // Capabilities: general (version 2) and drive (version 2); then the client id.
            Writer w;
            w.u16(kCore);
            w.u16(kServerCapability);
            // Two capability sets follow. Each length counts its own 8-byte header of type, length
            // and version: 44 is 8 + 36 for the general set, and the drive set is the header
            // alone.
            w.u16(2);
            w.u16(0);
            w.u16(1);   // CAP_GENERAL_TYPE
            w.u16(44);  // length with header
            w.u32(2);
            w.u32(0);  // osType
            w.u32(0);  // osVersion
            w.u16(1);
            w.u16(0x000C);
            w.u32(0xFFFF);  // ioCode1: every request
            w.u32(0);
            w.u32(0x7);  // extendedPDU: device remove, client display name, user logged on
            w.u32(0);
            w.u32(0);
            w.u32(0);
            w.u16(4);  // CAP_DRIVE_TYPE
            w.u16(8);
            w.u32(2);
            write(w.out);
            Writer c;
            c.u16(kCore);
            c.u16(kClientIdConfirm);
            c.u16(1);
            c.u16(0x000C);
            c.u32(kClientId);
            write(c.out);
            // Sent last, after the capabilities and the id confirmation, so the client learns of
            // the log-on with both already on their way.
            write(header_only(kUserLoggedOn));
            break;
        }
        case kDeviceListAnnounce: {
            std::vector<AnnouncedDevice> list;
            const std::uint32_t count = u32_at(pdu, 4);
            std::size_t at = 8;
            // The count comes from the client, so the loop also stops when fewer than 20 bytes,
            // the fixed part of an entry, are left. The first entry starts at 8; with 6 bytes of
            // data, its data starts at 28 and the next entry at 34.
            for (std::uint32_t i = 0; i < count && at + 20 <= pdu.size(); ++i) {
                AnnouncedDevice d;
                d.type = u32_at(pdu, at);
                d.id = u32_at(pdu, at + 4);
                // The name field has 8 bytes and ends at the first zero, so a name that fills it
                // has no terminator.
                for (std::size_t k = 0; k < 8 && pdu[at + 8 + k] != 0; ++k)
                    d.dos_name += static_cast<char>(pdu[at + 8 + k]);
                const std::uint32_t length = u32_at(pdu, at + 16);
                at += 20;
                // An entry whose data runs past the packet is neither answered nor listed; the
                // entries before it are kept.
                if (at + length > pdu.size()) break;
                d.data.assign(pdu.begin() + static_cast<std::ptrdiff_t>(at),
                              pdu.begin() + static_cast<std::ptrdiff_t>(at + length));
                at += length;
                // Each device gets its own reply with status 0, carrying the id the client gave
                // it.
                Writer reply;
                reply.u16(kCore);
                reply.u16(kDeviceReply);
                reply.u32(d.id);
                reply.u32(0);
                write(reply.out);
                list.push_back(std::move(d));
            }
            if (list.empty()) break;  // the announcement before log-on leaves the drives out
            std::lock_guard lock(mutex);
            devices = std::move(list);
            changed.notify_all();
            break;
        }
        case kDeviceIoCompletion: {
            std::lock_guard lock(mutex);
            // The completion id is at offset 8 in a reply but at 12 in a request, where request()
            // reads it.
            replies[u32_at(pdu, 8)] = pdu;
            changed.notify_all();
            break;
        }
        case kClientIdConfirm:
        case kClientCapability:
        default:
            break;
    }
}

// Takes everything that is waiting, because one wake-up may stand for several packets. The first
// read only asks for the size; the second one takes the packet.
void RdpScriptServer::State::read_channel() {
    for (;;) {
        ULONG length = 0;
        if (!WTSVirtualChannelRead(channel, 0, nullptr, 0, &length) || length == 0) return;
        std::vector<std::uint8_t> pdu(length);
        ULONG got = 0;
        if (!WTSVirtualChannelRead(channel, 0, reinterpret_cast<PCHAR>(pdu.data()), length, &got)) return;
        pdu.resize(got);
        handle(pdu);
    }
}

// Called by the listener from within its CheckFileDescriptor, so on the server thread. `peer` is
// set only once every step has worked, and run() therefore never uses a half-prepared client.
bool RdpScriptServer::State::accept(freerdp_peer* client) {
    if (peer) return FALSE;  // one client at a time
    // The size has to be set before the context is made, since that call allocates PeerContext
    // with it.
    client->ContextSize = sizeof(PeerContext);
    if (!freerdp_peer_context_new(client)) return false;
    reinterpret_cast<PeerContext*>(client->context)->state = this;
    rdpSettings* s = client->settings;
    freerdp_settings_set_string(s, FreeRDP_CertificateFile, (dir / "server.crt").c_str());
    freerdp_settings_set_string(s, FreeRDP_PrivateKeyFile, (dir / "server.key").c_str());
    freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, FALSE);
    freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_bool(s, FreeRDP_SuppressOutput, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_RefreshRect, TRUE);
    // Scripts change the settings before Initialize, so that their modes are part of what this
    // client is offered.
    for (auto& c : scripted_now()) c->configure(s);
    client->PostConnect = [](freerdp_peer*) -> BOOL { return TRUE; };
    // Runs inside the peer's CheckFileDescriptor on the server thread, which is why the flag needs
    // no lock.
    client->Activate = [](freerdp_peer* p) -> BOOL {
        reinterpret_cast<PeerContext*>(p->context)->state->activated = true;
        return TRUE;
    };
    // A client asks for the screen once its connection, channels included, is complete: data sent
    // on a channel before then would be dropped by the client.
    client->context->update->RefreshRect = [](rdpContext* c, BYTE, const RECTANGLE_16*) -> BOOL {
        reinterpret_cast<PeerContext*>(c)->state->client_ready = true;
        return TRUE;
    };
    client->context->input->MouseEvent = [](rdpInput* input, UINT16 flags, UINT16 x, UINT16 y) -> BOOL {
        auto* self = reinterpret_cast<PeerContext*>(input->context)->state;
        // Unlike the two flags above, the pointer list is read by test threads, so it is changed
        // under the lock and waiters are told.
        std::lock_guard lock(self->mutex);
        self->pointer.push_back(PointerInput{flags, x, y});
        self->changed.notify_all();
        return TRUE;
    };
    if (!client->Initialize(client)) {
        freerdp_peer_context_free(client);
        return false;
    }
    // FreeRDP's WTS takes the peer's context in place of a server name; the cast only fits it to
    // the signature.
    vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(client->context));
    if (!vcm || vcm == INVALID_HANDLE_VALUE) {
        vcm = nullptr;
        freerdp_peer_context_free(client);
        return false;
    }
    peer = client;
    return true;
}

// Takes things down in the order of their dependence: channels first, then the manager they were
// opened on, then the peer whose context the manager was given. Clearing both flags makes the next
// client go through activation again before any task or poll runs.
void RdpScriptServer::State::drop_peer() {
    if (!peer) return;
    for (auto& c : scripted_now()) c->closed();
    if (channel) WTSVirtualChannelClose(channel);
    channel = nullptr;
    if (vcm) WTSCloseServer(vcm);
    vcm = nullptr;
    peer->Disconnect(peer);
    freerdp_peer_context_free(peer);
    freerdp_peer_free(peer);
    peer = nullptr;
    activated = false;
    client_ready = false;
}

// One round waits, accepts, serves the peer, runs tasks, polls scripts and then handles "rdpdr". A
// step that cannot go on yet uses `continue`, and whatever is queued waits for a later round.
void RdpScriptServer::State::run() {
    for (;;) {
        HANDLE handles[64];
        DWORD n = 0;
        handles[n++] = wake;
        n += listener->GetEventHandles(listener, handles + n, 32 - n);
        if (peer) {
            // The listener may fill the array up to 32 entries and the peer up to 60, which leaves
            // room in the 64 for the manager's handle and the channel's.
            n += peer->GetEventHandles(peer, handles + n, 60 - n);
            handles[n++] = WTSVirtualChannelManagerGetEventHandle(vcm);
            if (channel) {
                void* buffer = nullptr;
                DWORD size = 0;
                if (WTSVirtualChannelQuery(channel, WTSVirtualEventHandle, &buffer, &size) &&
                    size == sizeof(HANDLE)) {
                    handles[n++] = *static_cast<HANDLE*>(buffer);
                    WTSFreeMemory(buffer);
                }
            }
        }
        // The 100 ms limit gives scripts a regular poll even when no handle is signalled, for
        // instance while a dynamic channel is still coming up.
        WaitForMultipleObjects(n, handles, FALSE, 100);
        // The event is reset by hand, and before the queues are looked at: work queued after this
        // point sets it again and ends the next wait at once.
        ResetEvent(wake);
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        listener->CheckFileDescriptor(listener);
        if (!peer) continue;
        // Either check failing means this client is gone; the listener stays open for the next
        // one.
        if (!peer->CheckFileDescriptor(peer) || !WTSVirtualChannelManagerCheckFileDescriptor(vcm)) {
            drop_peer();
            continue;
        }
        if (activated && client_ready) {
            std::deque<std::function<void()>> due;
            {
                std::lock_guard lock(mutex);
                // Swapped out so that tasks run without the lock. One queued meanwhile waits for
                // the next round.
                due.swap(tasks);
            }
            for (auto& task : due) task();
            // Looked at only after the whole batch, because the tasks use st->peer and dropping it
            // between two of them would leave the later ones without a peer.
            if (closing) {
                closing = false;
                drop_peer();
                continue;
            }
        }
        if (activated && client_ready) {
            std::lock_guard lock(mutex);
            // Filled once, from the first client that gets this far; later clients do not change
            // the list.
            if (!channels) {
                std::vector<std::string> names;
                for (const char* name : {"rdpdr", "rdpsnd", "cliprdr", "drdynvc", "rail"})
                    if (WTSVirtualChannelManagerIsChannelJoined(vcm, name)) names.emplace_back(name);
                channels = std::move(names);
                changed.notify_all();
            }
        }
        // Scripts are polled before the "rdpdr" steps, since the loop leaves the round early when
        // that channel is not open.
        if (activated && client_ready)
            for (auto& c : scripted_now()) c->poll(vcm);
        if (activated && client_ready && !channel && WTSVirtualChannelManagerIsChannelJoined(vcm, "rdpdr"))
            open_channel();
        // Without the channel, request PDUs stay in `outgoing` until a client joins it.
        if (!channel) continue;
        read_channel();
        std::deque<std::vector<std::uint8_t>> sending;
        {
            std::lock_guard lock(mutex);
            sending.swap(outgoing);
        }
        for (const auto& pdu : sending) write(pdu);
        // Pushes the queued writes out now; otherwise they would wait for the next round's check.
        if (!sending.empty()) WTSVirtualChannelManagerCheckFileDescriptor(vcm);
    }
    // The last client is dropped on this thread too, before the destructor's join returns.
    drop_peer();
}

RdpScriptServer::RdpScriptServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Prepares everything before the thread starts: folder, key, certificate, event and listener. The
// port is therefore already listening when the caller gets the object.
std::unique_ptr<RdpScriptServer> RdpScriptServer::start() {
    static std::once_flag wts;
    // The WTS function table belongs to the whole process, so it is registered once however many
    // servers are started.
    std::call_once(wts, [] { WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi()); });
    // The server's threads and the client's session share the process's loggers.
    rdp::reserve_freerdp_loggers();
    auto state = std::make_unique<State>();
    char tmpl[] = "/tmp/quorv-rdp-script-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, which is why tmpl is a writable copy.
    if (!::mkdtemp(tmpl)) throw std::runtime_error("no temporary folder for the scripted RDP server");
    state->dir = tmpl;
    // The key comes first, because openssl signs the certificate with it. accept() later gives
    // both files to each client's settings.
    write_rsa_key(state->dir / "server.key", "rdp-script");
    auto made = run({"openssl", "req", "-x509", "-key", (state->dir / "server.key").string(), "-days", "2",
                     "-subj", "/CN=quorv-script", "-out", (state->dir / "server.crt").string()});
    if (made.status != 0) throw std::runtime_error("openssl could not make a certificate: " + made.output);
    // A manual-reset event, initially unset; run() resets it itself.
    state->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    state->listener = freerdp_listener_new();
    if (!state->listener || !state->wake) throw std::runtime_error("the scripted RDP server cannot start");
    state->listener->info = state.get();
    state->listener->PeerAccepted = [](freerdp_listener* l, freerdp_peer* client) -> BOOL {
        return static_cast<State*>(l->info)->accept(client);
    };
    state->port = free_port();
    if (!state->listener->Open(state->listener, "127.0.0.1", state->port))
        throw std::runtime_error("the scripted RDP server cannot listen");
    // The raw pointer stays valid when `state` is moved into the server object, since the move
    // changes the owner and not the address. listener->info relies on the same.
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<RdpScriptServer>(new RdpScriptServer(std::move(state)));
}

// The thread must have ended before the listener and the event are released, because the loop uses
// both. Setting the event saves waiting for the loop's time limit.
RdpScriptServer::~RdpScriptServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    SetEvent(state_->wake);
    state_->thread.join();
    state_->listener->Close(state_->listener);
    freerdp_listener_free(state_->listener);
    CloseHandle(state_->wake);
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(state_->dir, ec);
}

std::uint16_t RdpScriptServer::port() const {
    return state_->port;
}

std::optional<std::vector<AnnouncedDevice>> RdpScriptServer::devices(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, [&] { return state_->devices.has_value(); }))
        return std::nullopt;
    return state_->devices;
}

// Sends one device request and waits for the reply with the same completion id. Requests running
// at the same time need different ids, since replies are stored and erased by id.
std::optional<std::vector<std::uint8_t>> RdpScriptServer::request(const std::vector<std::uint8_t>& pdu,
                                                                  std::chrono::milliseconds limit) {
    const std::uint32_t completion = u32_at(pdu, 12);
    {
        std::lock_guard lock(state_->mutex);
        // A reply left from an earlier request with this id, such as one that came after its
        // limit, would otherwise be returned at once.
        state_->replies.erase(completion);
        state_->outgoing.push_back(pdu);
    }
    SetEvent(state_->wake);
    // Locked afresh after the first block has released the mutex; the wait gives it up again so
    // that handle() can store the reply.
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, [&] { return state_->replies.count(completion) != 0; }))
        return std::nullopt;
    auto reply = std::move(state_->replies[completion]);
    state_->replies.erase(completion);
    return reply;
}

// Only queues the change. The task runs on the server thread once a client is ready, so st->peer
// is set when it is used, and with no client connected it waits for the next one.
void RdpScriptServer::resize_desktop(std::uint16_t width, std::uint16_t height) {
    State* st = state_.get();
    {
        std::lock_guard lock(st->mutex);
        st->tasks.emplace_back([st, width, height] {
            rdpSettings* s = st->peer->settings;
            freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, width);
            freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, height);
            rdpUpdate* update = st->peer->context->update;
            update->DesktopResize(update->context);
        });
    }
    SetEvent(st->wake);
}

void RdpScriptServer::notify_logon(const std::string& user) {
    State* st = state_.get();
    {
        std::lock_guard lock(st->mutex);
        st->tasks.emplace_back([st, user] {
            // logon_info takes writable character pointers and the captured string is const here,
            // so local copies are used. They live until SaveSessionInfo returns.
            std::string name = user;
            std::string domain;
            logon_info info{1, name.data(), domain.data()};
            rdpUpdate* update = st->peer->context->update;
            update->SaveSessionInfo(update->context, INFO_TYPE_LOGON, &info);
        });
    }
    SetEvent(st->wake);
}

void RdpScriptServer::disconnect_with_error_info(std::uint32_t code) {
    State* st = state_.get();
    {
        std::lock_guard lock(st->mutex);
        st->tasks.emplace_back([st, code] {
            freerdp_set_error_info(st->peer->context->rdp, code);
            freerdp_send_error_info(st->peer->context->rdp);
            // Only marks the connection for closing, so the error goes out first and the rest of
            // the batch still has its peer.
            st->closing = true;
        });
    }
    SetEvent(st->wake);
}

void RdpScriptServer::send_reconnect_cookie(std::uint32_t logon_id) {
    State* st = state_.get();
    {
        std::lock_guard lock(st->mutex);
        st->tasks.emplace_back([st, logon_id] {
            logon_info_ex info{};
            info.haveCookie = TRUE;
            info.LogonId = logon_id;
            // A fixed pattern that counts up from 0xA0, so index 5 holds 0xA5 and each call sends
            // the same cookie bytes.
            for (std::size_t i = 0; i < sizeof info.ArcRandomBits; ++i)
                info.ArcRandomBits[i] = static_cast<BYTE>(0xA0 + i);
            rdpUpdate* update = st->peer->context->update;
            update->SaveSessionInfo(update->context, INFO_TYPE_LOGON_EXTENDED_INF, &info);
        });
    }
    SetEvent(st->wake);
}

void RdpScriptServer::drop_connection() {
    State* st = state_.get();
    {
        std::lock_guard lock(st->mutex);
        st->tasks.emplace_back([st] { st->closing = true; });
    }
    SetEvent(st->wake);
}

std::optional<std::vector<std::string>> RdpScriptServer::client_channels(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, [&] { return state_->channels.has_value(); }))
        return std::nullopt;
    return state_->channels;
}

// configure() is called only when a client is accepted, so a script has to be added before the
// client connects for its settings to count. One added later is still polled.
void RdpScriptServer::add_channel(std::shared_ptr<ScriptedChannel> channel) {
    std::lock_guard lock(state_->mutex);
    state_->scripted.push_back(std::move(channel));
}

void RdpScriptServer::wake() {
    SetEvent(state_->wake);
}

std::vector<std::vector<std::uint8_t>> RdpScriptServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<PointerInput> RdpScriptServer::pointer_input() const {
    std::lock_guard lock(state_->mutex);
    return state_->pointer;
}

bool RdpScriptServer::wait_pointer(const std::function<bool(const std::vector<PointerInput>&)>& done,
                                   std::chrono::milliseconds limit) {
    // `done` runs with the state's mutex held, so it must not call methods of this server that
    // lock it, such as pointer_input().
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return done(state_->pointer); });
}

}  // namespace quorv::testpeers
