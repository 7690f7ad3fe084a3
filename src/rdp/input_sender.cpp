/*
 * Translates fast-path input events into FreeRDP input calls, one event per send. A false result
 * means a FreeRDP call failed, while Unicode input the server does not take counts as handled.
 */
#include "rdp/input_sender.hpp"

#include <freerdp/input.h>
#include <freerdp/settings.h>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

// The caller passes the flag of its own event kind, so one kind's warning does not silence
// another's.
void InputSender::note_dropped(bool& logged, std::string_view kind) {
    if (logged) return;
    logged = true;
    QLOG_WARN(kRdpLog, "RDP {}: the server does not take {}; such input is dropped", log_id_, kind);
}

bool InputSender::send(rdpInput* input, const rdpSettings* settings, const FastPathEvent& event) {
    // Flag bit 0x01 is release and 0x02 is extended, so flags 0x03 becomes KBD_FLAGS_RELEASE with
    // KBD_FLAGS_EXTENDED.
    if (const auto* key = std::get_if<fastpath::Keyboard>(&event)) {
        UINT16 flags = (key->flags & 0x01) ? KBD_FLAGS_RELEASE : KBD_FLAGS_DOWN;
        if (key->flags & 0x02) flags |= KBD_FLAGS_EXTENDED;
        return freerdp_input_send_keyboard_event(input, flags, key->scancode) == TRUE;
    }
    if (const auto* uni = std::get_if<fastpath::Unicode>(&event)) {
        // FreeRDP refuses the event itself, the same as a failed write.
        if (!freerdp_settings_get_bool(settings, FreeRDP_UnicodeInput)) {
            note_dropped(unicode_dropped_, "Unicode input");
            return true;
        }
        return freerdp_input_send_unicode_keyboard_event(input, (uni->flags & 0x01) ? KBD_FLAGS_RELEASE : 0,
                                                         uni->code) == TRUE;
    }
    const auto& ptr = std::get<fastpath::Pointer>(event);
    return freerdp_input_send_mouse_event(input, ptr.flags, ptr.x, ptr.y) == TRUE;
}

}  // namespace quorv::rdp
