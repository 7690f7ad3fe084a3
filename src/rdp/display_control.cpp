/*
 * Follows one connection's Display Control channel through FreeRDP's callbacks and sends monitor
 * layouts over it. Connecting stores the client context, the capabilities callback then makes
 * state() Ready, and send_layout() uses the stored context. The mutex guards that context and both
 * flags, which the channel thread and the session thread share.
 */
#include "rdp/display_control.hpp"

#include <freerdp/client/cmdline.h>

#include <cstring>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

bool DisplayControl::request_channel(rdpSettings* settings) {
    char name[] = "disp";
    // FreeRDP takes the arguments as writable strings, so the name is a local array and not a
    // literal.
    char* args[] = {name};
    return freerdp_client_add_dynamic_channel(settings, 1, args) == TRUE;
}

void DisplayControl::channel_connected(const char* name, void* iface) {
    if (std::strcmp(name, DISP_DVC_CHANNEL_NAME) != 0) return;
    auto* disp = static_cast<DispClientContext*>(iface);
    std::lock_guard lock(mutex_);
    disp_ = disp;
    caps_ = false;
    disp->custom = this;
    disp->DisplayControlCaps = &DisplayControl::on_caps;
}

void DisplayControl::channel_disconnected(const char* name, void* iface) {
    if (std::strcmp(name, DISP_DVC_CHANNEL_NAME) != 0) return;
    std::lock_guard lock(mutex_);
    // A disconnect for a context other than the stored one changes nothing.
    if (disp_ != iface) return;
    disp_->custom = nullptr;
    disp_ = nullptr;
    caps_ = false;
    closed_ = true;
}

void DisplayControl::reset() {
    std::lock_guard lock(mutex_);
    disp_ = nullptr;
    caps_ = false;
    // Unlike a disconnect, this leaves state() at NotReady, so the next connection can start
    // afresh.
    closed_ = false;
}

UINT DisplayControl::on_caps(DispClientContext* context, UINT32 max_monitors, UINT32 factor_a,
                             UINT32 factor_b) {
    auto* self = static_cast<DisplayControl*>(context->custom);
    // Disconnecting clears the context's pointer back to this object, so a later call ends here.
    if (!self) return CHANNEL_RC_OK;
    QLOG_DEBUG(kRdpLog, "Display Control capabilities: {} monitors, area {}x{}", max_monitors, factor_a,
               factor_b);
    {
        std::lock_guard lock(self->mutex_);
        if (self->disp_ == context) self->caps_ = true;
    }
    // Called after the lock is released, because the callback may ask state(), which takes the
    // same mutex.
    if (self->wake_) self->wake_();
    return CHANNEL_RC_OK;
}

DisplayControlState DisplayControl::state() const {
    std::lock_guard lock(mutex_);
    if (closed_) return DisplayControlState::Unavailable;
    if (!disp_) return DisplayControlState::NotReady;
    return caps_ ? DisplayControlState::Ready : DisplayControlState::NotReady;
}

bool DisplayControl::send_layout(const ResizeRequest& request) {
    std::lock_guard lock(mutex_);
    if (!disp_ || !disp_->SendMonitorLayout) return false;
    DISPLAY_CONTROL_MONITOR_LAYOUT layout{};
    layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    layout.Left = 0;
    layout.Top = 0;
    layout.Width = request.width;
    layout.Height = request.height;
    layout.Orientation = ORIENTATION_LANDSCAPE;
    layout.DesktopScaleFactor = request.scale_factor;
    layout.DeviceScaleFactor = 100;
    return disp_->SendMonitorLayout(disp_, 1, &layout) == CHANNEL_RC_OK;
}

}  // namespace quorv::rdp
