#include "peers/rdp_script_dvc.hpp"

#include <freerdp/channels/wtsvc.h>
#include <winpr/wtsapi.h>

#include <optional>

namespace quorv::testpeers {

namespace {

std::optional<DWORD> session_id(void* vcm) {
    DWORD* id = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationA(vcm, WTS_CURRENT_SESSION, WTSSessionId, reinterpret_cast<LPSTR*>(&id),
                                     &bytes) ||
        !id)
        return std::nullopt;
    const DWORD value = *id;
    WTSFreeMemory(id);
    return value;
}

bool channel_ready(void* channel) {
    void* buffer = nullptr;
    DWORD size = 0;
    if (!WTSVirtualChannelQuery(channel, WTSVirtualChannelReady, &buffer, &size) || !buffer) return false;
    const bool ready = size >= sizeof(BOOL) && *static_cast<BOOL*>(buffer);
    WTSFreeMemory(buffer);
    return ready;
}

}  // namespace

DvcScript::~DvcScript() {
    closed();
}

void DvcScript::poll(void* vcm) {
    if (!channel_) {
        if (WTSVirtualChannelManagerGetDrdynvcState(vcm) != DRDYNVC_STATE_READY) return;
        const auto id = session_id(vcm);
        if (!id) return;
        channel_ = WTSVirtualChannelOpenEx(*id, const_cast<LPSTR>(name_.c_str()), WTS_CHANNEL_OPTION_DYNAMIC);
        if (!channel_) return;
    }
    if (!open_) {
        if (!channel_ready(channel_)) return;
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::vector<std::uint8_t>> outgoing;
    {
        std::lock_guard lock(mutex_);
        outgoing.swap(outgoing_);
    }
    for (auto& message : outgoing) {
        ULONG written = 0;
        WTSVirtualChannelWrite(channel_, reinterpret_cast<PCHAR>(message.data()),
                               static_cast<ULONG>(message.size()), &written);
        WTSVirtualChannelManagerCheckFileDescriptor(vcm);
    }
    for (;;) {
        ULONG length = 0;
        if (!WTSVirtualChannelRead(channel_, 0, nullptr, 0, &length) || length == 0) return;
        std::vector<std::uint8_t> pdu(length);
        ULONG got = 0;
        if (!WTSVirtualChannelRead(channel_, 0, reinterpret_cast<PCHAR>(pdu.data()), length, &got)) return;
        pdu.resize(got);
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(pdu));
        changed_.notify_all();
    }
}

void DvcScript::closed() {
    if (channel_) WTSVirtualChannelClose(channel_);
    channel_ = nullptr;
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool DvcScript::wait_open(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
}

void DvcScript::send(std::vector<std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    outgoing_.push_back(std::move(message));
}

bool DvcScript::wait_for(const std::function<bool(const std::vector<std::vector<std::uint8_t>>&)>& done,
                         std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

std::vector<std::vector<std::uint8_t>> DvcScript::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace quorv::testpeers
