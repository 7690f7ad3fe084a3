// What the session's loop writes for inputs that ask it to act for a channel, a drive or the
// session: a graceful shutdown, raw data for a static channel, dynamic channel messages (the
// microphone's), and drives withdrawn or announced again while the session runs. Runs on the
// session thread with the connection's FreeRDP instance; failures that the session survives are
// logged, the others end the loop with the returned error.
#pragma once

#include <freerdp/freerdp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rdp/drive_share.hpp"
#include "rdp/events.hpp"

namespace quorv::rdp {

class AudioInputLink;

class ChannelSends {
  public:
    explicit ChannelSends(std::string log_id) : log_id_(std::move(log_id)) {}

    // Per connection: the instance, the folder it announced as drive 1 (when it has one) and the
    // microphone channel's link (when the session has one).
    void begin_connection(freerdp* instance, std::optional<DriveShare> drive,
                          std::shared_ptr<AudioInputLink> audio_input);

    // `handled` false for inputs that are not these; an error ends the loop.
    std::optional<SessionError> handle(const DriverInputEvent& event, bool& handled);

  private:
    std::optional<SessionError> drive_remove(std::uint32_t drive_id);
    std::optional<SessionError> drive_change(const input::DriveChange& change);
    bool send_rdpdr(const std::vector<std::uint8_t>& pdu);

    std::string log_id_;
    freerdp* instance_ = nullptr;
    std::optional<DriveShare> drive_;
    bool drive_announced_ = false;
    std::shared_ptr<AudioInputLink> audio_input_;
};

// The device channel's messages for a drive (MS-RDPEFS 2.2.2.9 and 2.2.3.2), with the preferred
// DOS name and device data FreeRDP announces for the folder drive.
std::vector<std::uint8_t> drive_announce_pdu(std::uint32_t drive_id, const std::string& name);
std::vector<std::uint8_t> drive_remove_pdu(std::uint32_t drive_id);

}  // namespace quorv::rdp
