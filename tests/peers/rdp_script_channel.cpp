/*
 * Wraps the WTS channel calls for scripts that are polled, where a negative result is a normal
 * "not yet" and the caller tries again on a later round. Opening can give a handle before the
 * client has answered, which is why channel_ready() is a separate step. Reads pass a zero timeout.
 */
#include "peers/rdp_script_channel.hpp"

#include <freerdp/channels/wtsvc.h>
#include <winpr/wtsapi.h>

namespace quorv::testpeers {

namespace {

std::optional<DWORD> session_id(void* vcm) {
    DWORD* id = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationA(vcm, WTS_CURRENT_SESSION, WTSSessionId, reinterpret_cast<LPSTR*>(&id),
                                     &bytes) ||
        !id)
        return std::nullopt;
    // Copied out first, because the buffer belongs to WTS and is released on the next line.
    const DWORD value = *id;
    WTSFreeMemory(id);
    return value;
}

}  // namespace

void* open_dynamic_channel(void* vcm, const char* name) {
    if (WTSVirtualChannelManagerGetDrdynvcState(vcm) != DRDYNVC_STATE_READY) return nullptr;
    const auto id = session_id(vcm);
    if (!id) return nullptr;
    return WTSVirtualChannelOpenEx(*id, const_cast<LPSTR>(name), WTS_CHANNEL_OPTION_DYNAMIC);
}

bool channel_ready(void* channel) {
    void* buffer = nullptr;
    DWORD size = 0;
    if (!WTSVirtualChannelQuery(channel, WTSVirtualChannelReady, &buffer, &size) || !buffer) return false;
    // The size is checked before the buffer is read as a BOOL.
    const bool ready = size >= sizeof(BOOL) && *static_cast<BOOL*>(buffer);
    WTSFreeMemory(buffer);
    return ready;
}

std::optional<std::vector<std::uint8_t>> read_channel_message(void* channel) {
    ULONG length = 0;
    // A read without a buffer only reports the waiting message's size; the second read takes the
    // message.
    if (!WTSVirtualChannelRead(channel, 0, nullptr, 0, &length) || length == 0) return std::nullopt;
    std::vector<std::uint8_t> message(length);
    ULONG got = 0;
    if (!WTSVirtualChannelRead(channel, 0, reinterpret_cast<PCHAR>(message.data()), length, &got))
        return std::nullopt;
    message.resize(got);
    return message;
}

bool write_channel_message(void* channel, std::vector<std::uint8_t>& message) {
    ULONG written = 0;
    return WTSVirtualChannelWrite(channel, reinterpret_cast<PCHAR>(message.data()),
                                  static_cast<ULONG>(message.size()), &written);
}

}  // namespace quorv::testpeers
