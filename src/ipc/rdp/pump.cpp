#include "ipc/rdp/pump.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"
#include "runtime/deadline.hpp"

namespace quorv::ipc::rdp_cmd {

namespace asio = boost::asio;

namespace {

// Ends at `deadline` (or at once when it has passed); a cancelled wait ends with operation_aborted.
asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
}

frames::PointerShape shape_of(const rdp::PointerImage& image) {
    auto shared = std::make_shared<frames::PointerImage>();
    shared->width = image.width;
    shared->height = image.height;
    shared->hotspot_x = image.hotspot_x;
    shared->hotspot_y = image.hotspot_y;
    shared->pixels = image.rgba;
    return std::shared_ptr<const frames::PointerImage>(std::move(shared));
}

// The whole desktop into the frame state; the next message carries all of it.
void put_full_image(const std::string& id, const rdp::output::FullImage& image, frames::FrameState& state) {
    if (image.width == 0 || image.height == 0) return;
    const frames::DirtyRect whole{0, 0, static_cast<std::uint16_t>(image.width - 1),
                                  static_cast<std::uint16_t>(image.height - 1)};
    if (auto put = state.put_update_pixels(image.pixels, image.width, image.height, whole); !put) {
        QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: desktop image dropped: {}", id, put.message());
        return;
    }
    state.request_full_refresh();
}

}  // namespace

bool handle_rdp_output_event(const std::string& id, rdp::DriverOutputEvent event, frames::FrameState& state,
                             const StatusSink& status, const TouchSink& touch, const SoundSink& sound) {
    namespace out = rdp::output;
    namespace cs = records::connection_state;
    if (auto* connected = std::get_if<out::Connected>(&event)) {
        QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: connected", id);
        status(records::ConnectionState{cs::Connected{}});
        if (sound && !connected->sound_not_played.empty()) sound(connected->sound_not_played);
    } else if (std::holds_alternative<out::LoggedIn>(event)) {
        QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: login complete", id);
        status(records::ConnectionState{cs::LoggedIn{}});
    } else if (auto* image = std::get_if<out::FullImage>(&event)) {
        put_full_image(id, *image, state);
    } else if (auto* region = std::get_if<out::RegionUpdate>(&event)) {
        const frames::DirtyRect rect{region->left, region->top, region->right, region->bottom};
        if (auto put =
                state.put_update_pixels(region->pixels, region->desktop_width, region->desktop_height, rect);
            !put) {
            QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: desktop update dropped: {}", id, put.message());
            return true;
        }
    } else if (auto* failure = std::get_if<out::ConnectionFailure>(&event)) {
        QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: connection failed: {}", id, failure->error.text());
        if (touch) touch(rdp::TouchChannelState::Closed);
        status(records::ConnectionState{cs::Failed{failure->error.text()}});
        return false;
    } else if (std::holds_alternative<out::PointerDefault>(event)) {
        state.set_pointer_shape(frames::PointerDefault{});
    } else if (std::holds_alternative<out::PointerHidden>(event)) {
        state.set_pointer_shape(frames::PointerHidden{});
    } else if (auto* position = std::get_if<out::PointerPosition>(&event)) {
        state.set_pointer_position(position->x, position->y);
    } else if (auto* bitmap = std::get_if<out::PointerBitmap>(&event)) {
        if (bitmap->image) state.set_pointer_shape(shape_of(*bitmap->image));
    } else if (auto* resize = std::get_if<out::ReconnectForResize>(&event)) {
        QLOG_INFO(quorv::rdp::kRdpLog,
                  "RDP {}: server has no display control; resize to {} means a reconnect", id,
                  rdp::cause_name(resize->cause));
    } else if (auto* again = std::get_if<out::Reconnecting>(&event)) {
        // Sessions are started without automatic reconnection; one that has it goes on.
        QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: reconnecting ({} of {})", id, again->attempt,
                  again->max_attempts);
        if (again->reply) again->reply->send(false);
    } else if (auto* changed = std::get_if<out::TouchChannelChanged>(&event)) {
        if (touch) touch(changed->state);
    } else if (auto* end = std::get_if<out::Terminated>(&event)) {
        if (touch) touch(rdp::TouchChannelState::Closed);
        if (auto* reason = std::get_if<rdp::DisconnectReason>(&end->end)) {
            QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: closed ({})", id, reason->text());
            status(records::ConnectionState{cs::Closed{reason->text()}});
        } else {
            const auto& error = std::get<rdp::SessionError>(end->end);
            QLOG_WARN(quorv::rdp::kRdpLog, "RDP {}: session ended with an error: {}", id, error.text());
            QLOG_INFO(quorv::rdp::kRdpLog, "RDP {}: closed ({})", id, error.text());
            status(records::ConnectionState{cs::Closed{error.text()}});
        }
        return false;
    }
    return true;
}

asio::awaitable<void> pump_rdp_output(std::string id, rdp::OutputEventReceiver events,
                                      std::shared_ptr<PacedFrames> frames, StatusSink status, TouchSink touch,
                                      SoundSink sound) {
    frames::FrameState state;
    frames::PaceStep step{};
    for (;;) {
        // Events are taken only here, never by a wait that may lose a race: an event taken by the
        // losing side of a race would be gone (a desktop image lost that way left the panel blank
        // until the screen next changed).
        if (std::optional<rdp::DriverOutputEvent> event = events.try_receive()) {
            if (auto* image = std::get_if<rdp::output::FullImage>(&*event)) {
                // Its pixels are in the frame state now: the session writes the next image into them.
                put_full_image(id, *image, state);
                events.give_back_pixels(std::move(image->pixels));
            } else if (!handle_rdp_output_event(id, std::move(*event), state, status, touch, sound)) {
                co_return;
            }
        } else if (events.ended()) {
            co_return;  // the session's output channel ended
        } else {
            // The next event against the deadline, or (idle, or held back by two unacknowledged
            // messages) against an acknowledgement or a new panel's refresh request. The pump runs
            // on the shared workers: the waits race through first_of, whose branches run on one
            // strand, since a race whose branches end at once on two workers (an event arriving as
            // the deadline passes) had the winner's cancellation emitted into the loser's freed hook.
            auto ready = events.wait_ready();
            auto other = step.kind == frames::PaceKind::wait_until ? sleep_until(step.deadline)
                                                                   : frames->ack->wake().notified();
            auto waiting = runtime::first_of(std::move(ready), std::move(other));
            (void)co_await std::move(waiting);
        }
        step = frames::pace_frames(state, *frames->ack, *frames->sink, std::chrono::steady_clock::now());
        if (step.kind == frames::PaceKind::gone) co_return;
    }
}

}  // namespace quorv::ipc::rdp_cmd
