// The session's output channel: a bounded first-in first-out queue for the events that must all
// arrive, and three latest-value slots (desktop image, pointer shape, pointer position) that keep
// only the newest value, so a slow reader never holds the session back on their account.
//
// The sender lives on the session thread and may block (waiting for room, abandoned by the stop
// signal); the receiver is a coroutine on the application's runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "rdp/events.hpp"
#include "runtime/notify.hpp"

namespace quorv::rdp {

class StopSignal;

namespace detail {
struct OutputShared;
}

// Full: the queue had no room and nothing was queued (only `offer` answers so).
enum class OutputSend { Sent, Cancelled, Closed, Full };

// At most this many desktop pixels wait in the queue as region updates: a queue of 16 regions as
// large as a 4K desktop would otherwise hold half a gigabyte. One region is always taken when
// none waits.
inline constexpr std::size_t kQueuedRegionPixels = std::size_t{16} << 20;

class OutputEventSender {
  public:
    OutputEventSender() = default;
    explicit OutputEventSender(std::shared_ptr<detail::OutputShared> shared);
    OutputEventSender(OutputEventSender&&) noexcept = default;
    OutputEventSender& operator=(OutputEventSender&&) noexcept;
    OutputEventSender(const OutputEventSender&) = delete;
    OutputEventSender& operator=(const OutputEventSender&) = delete;
    // Closes the queue: the receiver gets what is left, then the end.
    ~OutputEventSender();

    // Never waits: latest-value events go to their slot; others are queued when there is room.
    bool try_send(DriverOutputEvent event);
    // Latest-value events go to their slot; others wait for room until `stop` is raised
    // (Cancelled, the event is dropped) or the receiver is gone (Closed).
    OutputSend send_or_stop(DriverOutputEvent event, StopSignal& stop);
    // Never waits: latest-value events go to their slot; others are queued when there is room and,
    // for a region, when the region pixels already queued leave room for it (Full otherwise,
    // nothing queued: the room wake-up is called once the receiver has taken an event).
    OutputSend offer(DriverOutputEvent event);
    // Called, on the receiver's thread, when an event was taken after an offer found no room; none
    // to stop. Never called after this returns with the new wake-up in place.
    void set_room_wake(std::function<void()> wake);
    // Waits for room without looking at a stop signal; false when the receiver is gone.
    bool send_waiting(DriverOutputEvent event);
    // The session's last event: queued at once, past the queue's capacity if it is full (a stop
    // that came while the queue was full of desktop changes must still be told); false when the
    // receiver is gone.
    bool send_final(DriverOutputEvent event);
    // The pixels of a whole image the receiver is done with, to write the next one into (empty when
    // none was handed back): an image of the same size is then neither allocated nor cleared again.
    std::vector<std::uint32_t> take_spare_pixels();

  private:
    std::shared_ptr<detail::OutputShared> shared_;
};

class OutputEventReceiver {
  public:
    explicit OutputEventReceiver(std::shared_ptr<detail::OutputShared> shared);
    OutputEventReceiver(OutputEventReceiver&&) noexcept = default;
    OutputEventReceiver(const OutputEventReceiver&) = delete;
    // Tells the sender that nobody reads any more.
    ~OutputEventReceiver();

    // The next event: queued events in order, slot values when present (no order between the
    // queue and the slots); nullopt once the sender is gone and everything was taken.
    boost::asio::awaitable<std::optional<DriverOutputEvent>> receive();
    // The same without waiting: nullopt when nothing is ready now.
    std::optional<DriverOutputEvent> try_receive();
    // Waits until an event may be ready or the sender has gone, taking nothing: raced against another
    // wait, it loses no event (a receive() that loses a race may already have taken one).
    boost::asio::awaitable<void> wait_ready();
    bool ended() const;
    // Hands the pixels of a `FullImage` it has taken back to the sender (see take_spare_pixels). At
    // most one such buffer is kept; it goes with the channel.
    void give_back_pixels(std::vector<std::uint32_t> pixels);

  private:
    std::shared_ptr<detail::OutputShared> shared_;
};

struct OutputChannel {
    OutputEventSender sender;
    OutputEventReceiver receiver;
};

// `capacity` of the queue, at least 1 (16 for every session).
OutputChannel new_output_channel(std::size_t capacity);

}  // namespace quorv::rdp
