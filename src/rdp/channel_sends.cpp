/*
 * Carries out the session loop's inputs that concern channels and the shared drive. handle() picks
 * the action by the input's type: static channel data goes out through FreeRDP, dynamic channel
 * messages through the microphone's link, and drive inputs become device channel messages built
 * here. begin_connection must run first, since it supplies the instance and resets what is known
 * about the drive. Whether the drive is currently announced is remembered between inputs, so
 * repeated removals or announcements send nothing.
 */
#include "rdp/channel_sends.hpp"

#include <freerdp/channels/channels.h>

#include <cstring>

#include "logging/log.hpp"
#include "rdp/audio_input_addin.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

namespace {

constexpr std::uint16_t kRdpdrComponentCore = 0x4472;       // RDPDR_CTYP_CORE
constexpr std::uint16_t kRdpdrDeviceListAnnounce = 0x4441;  // PAKID_CORE_DEVICELIST_ANNOUNCE
constexpr std::uint16_t kRdpdrDeviceListRemove = 0x444D;    // PAKID_CORE_DEVICELIST_REMOVE
constexpr std::uint32_t kRdpdrTypeFilesystem = 0x08;        // RDPDR_DTYP_FILESYSTEM

// Low byte first, as the protocol wants: 0x4472 goes out as 72 44.
void rdpdr_put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void rdpdr_put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Works on bytes, not characters: a two-byte UTF-8 letter becomes "__". The length stays the same,
// so the size written from name.size() still fits.
std::uint8_t rdpdr_ascii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x7F ? '_' : b;
}

// The id of the session's static channel `name`; none when the session has no such channel (FreeRDP
// answers a name it does not know with an id that is not 0).
std::optional<UINT16> static_channel_id(freerdp* instance, const char* name) {
    const UINT16 id = freerdp_channels_get_id_by_name(instance, name);
    // Asks for the name behind the id to confirm the match, because a nonzero id alone doesn't
    // prove that the channel exists.
    const char* found = id == 0 ? nullptr : freerdp_channels_get_name_by_id(instance, id);
    if (!found || std::strncmp(found, name, CHANNEL_NAME_LEN) != 0) return std::nullopt;
    return id;
}

}  // namespace

// Announces one device. For the name "docs" the message has 33 bytes: 4 of header, 4 each for
// count, type and id, 8 for the short name, 4 for the length and 5 for the name with its NUL.
std::vector<std::uint8_t> drive_announce_pdu(std::uint32_t drive_id, const std::string& name) {
    std::vector<std::uint8_t> out;
    rdpdr_put16(out, kRdpdrComponentCore);
    rdpdr_put16(out, kRdpdrDeviceListAnnounce);
    rdpdr_put32(out, 1);
    rdpdr_put32(out, kRdpdrTypeFilesystem);
    rdpdr_put32(out, drive_id);
    // The first eight bytes of the name, NUL-padded, as FreeRDP announces it.
    for (std::size_t i = 0; i < 8; ++i) out.push_back(i < name.size() ? rdpdr_ascii(name[i]) : 0);
    // The length counts the closing NUL pushed below, so "docs" gives 5.
    rdpdr_put32(out, static_cast<std::uint32_t>(name.size() + 1));
    for (const char c : name) out.push_back(rdpdr_ascii(c));
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> drive_remove_pdu(std::uint32_t drive_id) {
    std::vector<std::uint8_t> out;
    rdpdr_put16(out, kRdpdrComponentCore);
    rdpdr_put16(out, kRdpdrDeviceListRemove);
    // The number of ids that follow.
    rdpdr_put32(out, 1);
    rdpdr_put32(out, drive_id);
    return out;
}

void ChannelSends::begin_connection(freerdp* instance, std::optional<DriveShare> drive,
                                    std::shared_ptr<AudioInputLink> audio_input) {
    instance_ = instance;
    drive_ = std::move(drive);
    // FreeRDP announces the folder itself while connecting, so a configured drive starts out as
    // announced. A removal from an earlier connection is forgotten here.
    drive_announced_ = drive_.has_value();
    audio_input_ = std::move(audio_input);
}

// False both when the session has no device channel and when FreeRDP refuses the data. The callers
// check for the channel first, so for them false normally means a refusal.
bool ChannelSends::send_rdpdr(const std::vector<std::uint8_t>& pdu) {
    const auto id = static_channel_id(instance_, "rdpdr");
    return id && instance_->SendChannelData(instance_, *id, pdu.data(), pdu.size()) == TRUE;
}

std::optional<SessionError> ChannelSends::handle(const DriverInputEvent& event, bool& handled) {
    // Set up front and taken back only at the end, so each branch that returns early counts as
    // handled, even if it merely logged a warning.
    handled = true;
    if (std::holds_alternative<input::Shutdown>(event)) {
        // FreeRDP 2 has no call that writes a client's Shutdown Request PDU, and its transport is
        // not reachable from outside: nothing is sent, and the log says so.
        QLOG_WARN(
            kRdpLog,
            "RDP {}: a graceful shutdown request was not sent: the RDP library of this build cannot send "
            "one; the session goes on",
            log_id_);
        return std::nullopt;
    }
    if (const auto* data = std::get_if<input::SendStaticChannelData>(&event)) {
        // Failures on a static channel are logged and the session goes on, unlike the dynamic
        // channel messages below, whose failures are returned as errors.
        const auto id = static_channel_id(instance_, data->channel_name.c_str());
        const char* error = nullptr;
        if (!id) {
            error = "the session has no such channel";
        } else if (instance_->SendChannelData(instance_, *id, data->data.data(), data->data.size()) != TRUE) {
            error = "the channel refused the data";
        }
        if (error)
            QLOG_WARN(kRdpLog, "Unable to send static channel data: channel_name={} error={}",
                      data->channel_name, error);
        return std::nullopt;
    }
    if (const auto* dvc = std::get_if<input::SendDvcMessages>(&event)) {
        QLOG_TRACE(kRdpLog, "Send DVC messages: channel_id={} messages={}", dvc->channel_id,
                   dvc->messages.size());
        if (!audio_input_)
            return SessionError{"DVC", "no dynamic channel of this session takes messages from the loop", 0};
        // Sent in order; the first failure ends the input, and the messages after it are not
        // written.
        for (const auto& message : dvc->messages)
            if (auto failed = audio_input_->write(dvc->channel_id, message))
                return SessionError{"DVC", *failed, 0};
        return std::nullopt;
    }
    if (const auto* change = std::get_if<input::DriveChange>(&event)) return drive_change(*change);
    if (const auto* remove = std::get_if<input::DriveRemove>(&event)) return drive_remove(remove->drive_id);
    handled = false;
    return std::nullopt;
}

std::optional<SessionError> ChannelSends::drive_remove(std::uint32_t drive_id) {
    if (!static_channel_id(instance_, "rdpdr")) {
        QLOG_WARN(kRdpLog, "Ignoring dynamic drive change because RDPDR is disabled: device_id={}", drive_id);
        return std::nullopt;
    }
    // Only drive 1 can be withdrawn, and only while announced: a second removal in a row stops
    // here with a warning.
    if (!drive_ || drive_id != 1 || !drive_announced_) {
        QLOG_WARN(kRdpLog, "Unable to apply dynamic RDPDR drive change: device_id={} error={}", drive_id,
                  "no drive with this id is announced");
        return std::nullopt;
    }
    if (!send_rdpdr(drive_remove_pdu(drive_id)))
        return SessionError{"RDPDR", "the drive's removal could not be sent", 0};
    // Changed only after the send succeeded, so the flag follows what the server was told.
    drive_announced_ = false;
    return std::nullopt;
}

// Announces the session's folder again after a removal. With drive 1 removed, a change with the
// same path and name sends the announcement; the same change once more finds it announced and
// returns quietly.
std::optional<SessionError> ChannelSends::drive_change(const input::DriveChange& change) {
    if (!static_channel_id(instance_, "rdpdr")) {
        QLOG_WARN(kRdpLog, "Ignoring dynamic drive change because RDPDR is disabled: device_id={}",
                  change.drive_id);
        return std::nullopt;
    }
    // FreeRDP 2's device channel serves only the devices it announced itself at the start: the
    // session's folder can be withdrawn and announced again, no other folder can be added.
    const char* refused = nullptr;
    // Order matters: this test guards the use of `drive_` in the next one, and a different path or
    // name is refused even while the drive is announced.
    if (!drive_ || change.drive_id != 1) {
        refused = "only the session's own shared folder (drive 1) can be announced while the session runs";
    } else if (change.path != drive_->path || change.name != drive_->name) {
        refused = "the shared folder of a running session cannot be replaced";
    } else if (drive_announced_) {
        return std::nullopt;  // already announced as it is
    }
    if (refused) {
        QLOG_WARN(kRdpLog, "Unable to apply dynamic RDPDR drive change: device_id={} error={}",
                  change.drive_id, refused);
        return std::nullopt;
    }
    // The stored name equals the requested one at this point, as the comparison above refused any
    // other.
    if (!send_rdpdr(drive_announce_pdu(change.drive_id, drive_->name)))
        return SessionError{"RDPDR", "the drive's announcement could not be sent", 0};
    drive_announced_ = true;
    return std::nullopt;
}

}  // namespace quorv::rdp
