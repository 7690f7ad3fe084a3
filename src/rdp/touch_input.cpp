#include "rdp/touch_input.hpp"

#include <freerdp/channels/rdpei.h>
#include <freerdp/client/rdpei.h>
#include <winpr/wtsapi.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>

namespace quorv::rdp {

namespace touch {

namespace {

// The contact state changes the protocol allows.
constexpr std::array<std::uint32_t, 8> kValidFlags = {
    kUp,
    kUp | kCanceled,
    kUpdate,
    kUpdate | kCanceled,
    kDown | kInRange | kInContact,
    kUpdate | kInRange | kInContact,
    kUp | kInRange,
    kUpdate | kInRange,
};

bool valid_flags(std::uint32_t flags) {
    return std::find(kValidFlags.begin(), kValidFlags.end(), flags) != kValidFlags.end();
}

Error contact_error(std::size_t frame, std::size_t contact, std::string_view what) {
    return make_error(Errc::invalid_argument,
                      fmt::format("touch frame {} contact {}: {}", frame, contact, what));
}

}  // namespace

Status validate_frames(const std::vector<Frame>& frames) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& contacts = frames[f].contacts;
        if (contacts.size() > kMaxTouchContacts)
            return make_error(Errc::invalid_argument,
                              fmt::format("touch frame {}: more than {} contacts", f, kMaxTouchContacts));
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            const Contact& k = contacts[c];
            if (!valid_flags(k.flags))
                return contact_error(f, c, fmt::format("invalid contact flags 0x{:02X}", k.flags));
            if (k.orientation && *k.orientation > 359) return contact_error(f, c, "orientation above 359");
            if (k.pressure && *k.pressure > 1024) return contact_error(f, c, "pressure above 1024");
            for (std::size_t o = 0; o < c; ++o)
                if (contacts[o].contact_id == k.contact_id)
                    return contact_error(f, c, "contact id used twice");
        }
    }
    return {};
}

Status validate_pen_frames(const std::vector<PenFrame>& frames) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& contacts = frames[f].contacts;
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            const PenContact& k = contacts[c];
            if (!valid_flags(k.flags))
                return contact_error(f, c, fmt::format("invalid contact flags 0x{:02X}", k.flags));
            if (k.pen_flags && (*k.pen_flags & ~0x7U) != 0) return contact_error(f, c, "undefined pen flags");
            if (k.pressure && *k.pressure > 1024) return contact_error(f, c, "pressure above 1024");
            if (k.rotation && *k.rotation > 359) return contact_error(f, c, "rotation above 359");
            if (k.tilt_x && (*k.tilt_x < -90 || *k.tilt_x > 90))
                return contact_error(f, c, "tilt outside -90..90");
            if (k.tilt_y && (*k.tilt_y < -90 || *k.tilt_y > 90))
                return contact_error(f, c, "tilt outside -90..90");
        }
    }
    return {};
}

}  // namespace touch

void TouchChannel::attach(RdpeiClientContext* context) {
    std::lock_guard lock(mutex_);
    context_ = context;
    suspended_ = false;
    context->custom = this;
    // FreeRDP's client reports the server's suspend and resume through these members.
    context->SuspendTouch = [](RdpeiClientContext* c) -> UINT {
        if (c->custom) static_cast<TouchChannel*>(c->custom)->set_suspended(true);
        return CHANNEL_RC_OK;
    };
    context->ResumeTouch = [](RdpeiClientContext* c) -> UINT {
        if (c->custom) static_cast<TouchChannel*>(c->custom)->set_suspended(false);
        return CHANNEL_RC_OK;
    };
}

void TouchChannel::detach(RdpeiClientContext* context) {
    std::lock_guard lock(mutex_);
    if (context != context_) return;
    context_->custom = nullptr;
    context_ = nullptr;
}

void TouchChannel::set_suspended(bool suspended) {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
}

RdpeiClientContext* TouchChannel::ready_client(bool pen) {
    if (!context_ || suspended_) return nullptr;
    // The server's version arrives with its ready message; pen input needs version 2.
    const UINT32 version = context_->GetVersion ? context_->GetVersion(context_) : 0;
    if (version == 0) return nullptr;
    if (pen && (version < RDPINPUT_PROTOCOL_V200 || !context_->AddPen)) return nullptr;
    return context_;
}

TouchSendResult TouchChannel::send_touch(const std::vector<touch::Frame>& frames) {
    if (auto valid = touch::validate_frames(frames); !valid) return {TouchSend::Failed, valid.message()};
    std::lock_guard lock(mutex_);
    RdpeiClientContext* c = ready_client(false);
    if (!c) return {TouchSend::NotNow, {}};
    for (const auto& frame : frames) {
        for (const auto& k : frame.contacts) {
            RDPINPUT_CONTACT_DATA data{};
            data.contactId = k.contact_id;
            data.x = k.x;
            data.y = k.y;
            data.contactFlags = k.flags;
            if (k.rect) {
                data.fieldsPresent |= CONTACT_DATA_CONTACTRECT_PRESENT;
                data.contactRectLeft = k.rect->left;
                data.contactRectTop = k.rect->top;
                data.contactRectRight = k.rect->right;
                data.contactRectBottom = k.rect->bottom;
            }
            if (k.orientation) {
                data.fieldsPresent |= CONTACT_DATA_ORIENTATION_PRESENT;
                data.orientation = *k.orientation;
            }
            if (k.pressure) {
                data.fieldsPresent |= CONTACT_DATA_PRESSURE_PRESENT;
                data.pressure = *k.pressure;
            }
            if (const UINT rc = c->AddContact(c, &data); rc != CHANNEL_RC_OK)
                return {TouchSend::Failed, fmt::format("the input channel refused a contact (error {})", rc)};
        }
    }
    return {TouchSend::Sent, {}};
}

TouchSendResult TouchChannel::send_pen(const std::vector<touch::PenFrame>& frames) {
    if (auto valid = touch::validate_pen_frames(frames); !valid) return {TouchSend::Failed, valid.message()};
    std::lock_guard lock(mutex_);
    RdpeiClientContext* c = ready_client(true);
    if (!c) return {TouchSend::NotNow, {}};
    for (const auto& frame : frames) {
        for (const auto& k : frame.contacts) {
            RDPINPUT_PEN_CONTACT data{};
            data.deviceId = k.device_id;
            data.x = k.x;
            data.y = k.y;
            data.contactFlags = k.flags;
            if (k.pen_flags) {
                data.fieldsPresent |= PEN_CONTACT_PENFLAGS_PRESENT;
                data.penFlags = *k.pen_flags;
            }
            if (k.pressure) {
                data.fieldsPresent |= PEN_CONTACT_PRESSURE_PRESENT;
                data.pressure = *k.pressure;
            }
            if (k.rotation) {
                data.fieldsPresent |= PEN_CONTACT_ROTATION_PRESENT;
                data.rotation = *k.rotation;
            }
            if (k.tilt_x) {
                data.fieldsPresent |= PEN_CONTACT_TILTX_PRESENT;
                data.tiltX = *k.tilt_x;
            }
            if (k.tilt_y) {
                data.fieldsPresent |= PEN_CONTACT_TILTY_PRESENT;
                data.tiltY = *k.tilt_y;
            }
            if (const UINT rc = c->AddPen(c, k.device_id, &data); rc != CHANNEL_RC_OK)
                return {TouchSend::Failed,
                        fmt::format("the input channel refused a pen contact (error {})", rc)};
        }
    }
    return {TouchSend::Sent, {}};
}

TouchSendResult TouchChannel::dismiss_hovering(std::uint8_t /*contact_id*/) {
    std::lock_guard lock(mutex_);
    if (!ready_client(false)) return {TouchSend::NotNow, {}};
    // FreeRDP 2's input channel client has no message for it.
    return {TouchSend::Failed, "dismissing a hovering contact is not available in this build yet"};
}

}  // namespace quorv::rdp
