#include "rdp/rail_session.hpp"

#include <freerdp/channels/rail.h>
#include <freerdp/channels/rdpei.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rail.h>

#include <cstring>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"

namespace quorv::rdp {

namespace {

constexpr auto kRailGrace = std::chrono::milliseconds(250);

// An encoded touch, pen or dismiss message that could not be written ends the session.
std::optional<ChannelLoopEnd> touch_write_end(const TouchSendResult& result) {
    if (result.outcome != TouchSend::WriteFailed) return std::nullopt;
    return ChannelLoopEnd{false, "RDPEI", result.error};
}

}  // namespace

SessionChannels::SessionChannels(std::function<OutputSend(DriverOutputEvent)> send,
                                 std::function<void()> wake, std::string log_id)
    : send_(std::move(send)), wake_(std::move(wake)), log_id_(std::move(log_id)), touch_(wake_) {}

void SessionChannels::begin_connection(const ValidatedRdpConfig& config) {
    rail_deadline_.reset();
    rail_.reset();
    if (config.remote_application_mode)
        rail_ = std::make_unique<RailChannel>(config.client_build, rail::kDefaultClientStatusFlags,
                                              config.desktop_width, config.desktop_height, wake_);
}

bool SessionChannels::load(rdpContext* context, rdpSettings* settings) {
    char name[] = "rdpei";
    char* args[] = {name};
    if (!freerdp_client_add_dynamic_channel(settings, 1, args)) return false;
    if (!rail_) return true;
    return RailChannel::load(context->channels, settings);
}

void SessionChannels::channel_connected(const char* name, void* iface) {
    if (std::strcmp(name, RAIL_SVC_CHANNEL_NAME) == 0 && rail_) {
        rail_->attach(static_cast<RailClientContext*>(iface));
    } else if (std::strcmp(name, RDPEI_DVC_CHANNEL_NAME) == 0) {
        touch_.attach(iface);
    }
}

void SessionChannels::channel_disconnected(const char* name, void* iface) {
    if (std::strcmp(name, RAIL_SVC_CHANNEL_NAME) == 0 && rail_) {
        rail_->detach(static_cast<RailClientContext*>(iface));
    } else if (std::strcmp(name, RDPEI_DVC_CHANNEL_NAME) == 0) {
        touch_.detach(iface);
    }
}

std::optional<ChannelLoopEnd> SessionChannels::start(const std::optional<RemoteAppLaunch>& launch) {
    if (!launch) return std::nullopt;
    if (!rail_ || !rail_->attached())
        return ChannelLoopEnd{false, "RemoteApp", "RemoteApp launch requested without a RAIL static channel"};
    const rail::Execute request{launch->flags, launch->program, launch->work_dir, launch->arguments};
    if (auto failure = rail_->request(request))
        return ChannelLoopEnd{false, "queue initial RemoteApp launch", failure->error};
    return std::nullopt;
}

std::optional<ChannelLoopEnd> SessionChannels::forward(DriverOutputEvent event) {
    switch (send_(std::move(event))) {
        case OutputSend::Sent:
            return std::nullopt;
        case OutputSend::Cancelled:
            return ChannelLoopEnd{true, {}, {}};
        case OutputSend::Closed:
        case OutputSend::Full:  // a waiting send never answers so
            break;
    }
    return ChannelLoopEnd{false, "output_event_sender", "the application stopped listening"};
}

std::optional<ChannelLoopEnd> SessionChannels::handle_input(const DriverInputEvent& event, bool& handled) {
    handled = true;
    if (const auto* exec = std::get_if<input::RailExecute>(&event)) {
        output::RailExecuteFailed failed{output::RailFailure::Disabled, exec->request.flags,
                                         exec->request.executable};
        if (!rail_) {
            QLOG_WARN(kRdpLog, "Unable to queue RAIL Execute request because RAIL is disabled");
        } else if (auto failure = rail_->request(exec->request)) {
            if (failure->sending) {
                QLOG_WARN(kRdpLog, "Unable to process RAIL Execute request: error={}", failure->error);
                failed.reason = output::RailFailure::NotSent;
            } else {
                QLOG_WARN(kRdpLog, "Unable to queue RAIL Execute request: error={}", failure->error);
                failed.reason = output::RailFailure::NotQueued;
            }
        } else {
            return std::nullopt;
        }
        return forward(std::move(failed));
    }
    if (const auto* in = std::get_if<input::RailInput>(&event)) {
        if (!rail_) {
            QLOG_WARN(kRdpLog, "Unable to queue RAIL input because RAIL is disabled");
        } else if (auto failure = rail_->request(in->request)) {
            if (failure->sending) {
                QLOG_WARN(kRdpLog, "Unable to process RAIL input: error={}", failure->error);
            } else {
                QLOG_WARN(kRdpLog, "Unable to queue RAIL input: error={}", failure->error);
            }
        }
        return std::nullopt;
    }
    if (const auto* t = std::get_if<input::RdpeiTouch>(&event)) {
        QLOG_TRACE(kRdpLog, "RDPEI touch event: frames={}", t->frames.size());
        const auto result = touch_.send_touch(t->frames);
        if (result.outcome == TouchSend::NotNow)
            QLOG_WARN(kRdpLog, "Dropping RDPEI touch event: channel unavailable, not ready, or suspended");
        if (result.outcome == TouchSend::Failed)
            QLOG_WARN(kRdpLog, "Failed to encode RDPEI touch event: error={}", result.error);
        return touch_write_end(result);
    }
    if (const auto* p = std::get_if<input::RdpeiPen>(&event)) {
        QLOG_TRACE(kRdpLog, "RDPEI pen event: frames={}", p->frames.size());
        const auto result = touch_.send_pen(p->frames);
        if (result.outcome == TouchSend::NotNow)
            QLOG_DEBUG(kRdpLog, "Dropping RDPEI pen event: channel not ready, suspended, or pen disallowed");
        if (result.outcome == TouchSend::Failed)
            QLOG_WARN(kRdpLog, "Failed to encode RDPEI pen event: error={}", result.error);
        return touch_write_end(result);
    }
    if (const auto* d = std::get_if<input::RdpeiDismissHovering>(&event)) {
        QLOG_TRACE(kRdpLog, "RDPEI dismiss hovering touch contact: contact_id={}", d->contact_id);
        const auto result = touch_.dismiss_hovering(d->contact_id);
        if (result.outcome == TouchSend::Failed)
            QLOG_WARN(kRdpLog, "Failed to encode RDPEI dismiss hovering: error={}", result.error);
        return touch_write_end(result);
    }
    handled = false;
    return std::nullopt;
}

std::optional<ChannelLoopEnd> SessionChannels::tell_touch_state() {
    const TouchChannelState now = touch_.state();
    if (now == touch_told_) return std::nullopt;
    QLOG_INFO(kRdpLog, "RDP {}: touch input channel {}", log_id_, touch_state_name(now));
    if (auto end = forward(output::TouchChannelChanged{now})) return end;
    touch_told_ = now;
    return std::nullopt;
}

std::optional<ChannelLoopEnd> SessionChannels::after_wake(Clock::time_point now) {
    if (auto end = tell_touch_state()) return end;
    if (!rail_) return std::nullopt;
    if (auto pumped = rail_->pump(); !pumped) return ChannelLoopEnd{false, "RAIL", pumped.message()};
    if (rail_deadline_ && now >= *rail_deadline_) {
        rail_deadline_.reset();
        if (auto released = rail_->release_queue(); !released)
            return ChannelLoopEnd{false, "RAIL", released.message()};
    }
    for (auto& event : rail_->take_events()) {
        std::optional<ChannelLoopEnd> end;
        if (auto* h = std::get_if<rail::event::Handshake>(&event)) {
            rail_deadline_ = now + kRailGrace;
            end = forward(output::RailHandshake{*h});
        } else if (auto* r = std::get_if<rail::event::QueueReleased>(&event)) {
            end = forward(output::RailQueueReleased{r->released_execute_count});
        } else if (auto* result = std::get_if<rail::server::ExecuteResult>(&event)) {
            QLOG_INFO(kRdpLog, "RDP {}: RemoteApp {}: {}", log_id_, result->executable,
                      rail::execute_result_text(result->result));
            end = forward(output::RailExecuteResult{std::move(*result)});
        } else if (auto* id = std::get_if<rail::server::ApplicationId>(&event)) {
            end = forward(output::RailApplicationId{std::move(*id)});
        } else {
            end = forward(output::RailControl{std::get<rail::Control>(event)});
        }
        if (end) return end;
    }
    return std::nullopt;
}

void SessionChannels::desktop_resized(std::uint16_t width, std::uint16_t height) {
    if (rail_) rail_->set_desktop_size(width, height);
}

std::uint32_t SessionChannels::wait_ms(Clock::time_point now, std::uint32_t fallback) const {
    if (!rail_deadline_) return fallback;
    if (*rail_deadline_ <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*rail_deadline_ - now).count();
    return std::min<std::uint32_t>(fallback, static_cast<std::uint32_t>(left));
}

}  // namespace quorv::rdp
