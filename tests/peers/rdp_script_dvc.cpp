/*
 * Drives one named dynamic channel: poll() opens it, waits for the client's answer, then sends
 * what is queued before it reads. Tests call the other methods from their own threads, so the
 * mutex guards the open flag and both message lists, but not the channel handle.
 */
#include "peers/rdp_script_dvc.hpp"

#include "peers/rdp_script_channel.hpp"

#include <freerdp/channels/wtsvc.h>
#include <winpr/wtsapi.h>

namespace quorv::testpeers {

DvcScript::~DvcScript() {
    closed();
}

void DvcScript::poll(void* vcm) {
    if (!channel_) {
        channel_ = open_dynamic_channel(vcm, name_.c_str());
        if (!channel_) return;
    }
    if (!open_) {
        // Until the client answers, queued messages stay in outgoing_ for a later round.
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
        write_channel_message(channel_, message);
        WTSVirtualChannelManagerCheckFileDescriptor(vcm);
    }
    while (auto pdu = read_channel_message(channel_)) {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(*pdu));
        changed_.notify_all();
    }
}

// Reached from the server's drop_peer() and from the destructor; the nulled handle makes a second
// call skip the close.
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
    // `done` runs with mutex_ held, so it must not call send() or received() on this script.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(received_); });
}

std::vector<std::vector<std::uint8_t>> DvcScript::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace quorv::testpeers
