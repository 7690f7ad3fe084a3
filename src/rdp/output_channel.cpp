/*
 * Carries output events from the session thread to a receiving coroutine through one shared state
 * guarded by its mutex. Latest-value events overwrite their slot and the rest are appended to the
 * queue; both are followed by a ready notification after the lock is released. The receiver takes
 * one event at a time, and a take from the queue signals room to a blocked or refused sender.
 * Either end marks itself gone on destruction, which the other end reads to finish.
 */
#include "rdp/output_channel.hpp"

#include <utility>

#include "rdp/stop_signal.hpp"

namespace quorv::rdp {

namespace detail {

// Zero for other kinds, so the pixel count can be adjusted for any queued event without asking its
// kind.
std::size_t region_pixels(const DriverOutputEvent& event) {
    const auto* region = std::get_if<output::RegionUpdate>(&event);
    return region ? region->pixels.size() : 0;
}

struct OutputShared {
    // A capacity of 0 becomes 1, since a queue of 0 would never have room and a waiting sender
    // would stay blocked.
    explicit OutputShared(std::size_t cap) : capacity(cap < 1 ? 1 : cap) {}

    std::mutex mutex;
    std::condition_variable room;  // the sender waits here for room or a stop
    std::deque<DriverOutputEvent> queue;
    std::size_t capacity;
    // Latest-value slots: image, pointer shape, pointer position.
    std::optional<DriverOutputEvent> image;
    std::optional<DriverOutputEvent> shape;
    std::optional<DriverOutputEvent> position;
    std::vector<std::uint32_t> spare_pixels;  // a taken image's buffer, for the next one
    // Sum of region_pixels over the queue: a push adds, a pop subtracts, and clearing the queue
    // resets it.
    std::size_t queued_region_pixels = 0;
    bool room_wanted = false;         // an offer found no room
    std::function<void()> room_wake;  // called when room came after that
    bool sender_gone = false;
    bool receiver_gone = false;
    runtime::Notify ready;  // wakes the receiver
    unsigned scan_start = 0;

    // What is neither an image nor a position lands in the shape slot, so pass only events for
    // which is_latest_value holds.
    std::optional<DriverOutputEvent>& slot_for(const DriverOutputEvent& event) {
        if (std::holds_alternative<output::FullImage>(event)) return image;
        if (std::holds_alternative<output::PointerPosition>(event)) return position;
        return shape;
    }

    void store_latest(DriverOutputEvent event) {
        {
            std::lock_guard lock(mutex);
            slot_for(event) = std::move(event);
        }
        ready.notify_one();
    }

    // One ready value, looking at the queue and the slots from a moving start so that none of them
    // waits behind the others; after the sender is gone the queue comes first, then the slots in order.
    std::optional<DriverOutputEvent> take_locked() {
        std::optional<DriverOutputEvent>* slots[] = {&image, &shape, &position};
        // Source 0 is the queue and 1 to 3 are the slots. A start of 2 looks at shape, position,
        // queue, then image.
        const unsigned start = sender_gone ? 0 : scan_start++ % 4;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned source = (start + i) % 4;
            if (source == 0) {
                if (!queue.empty()) {
                    DriverOutputEvent event = std::move(queue.front());
                    queue.pop_front();
                    queued_region_pixels -= region_pixels(event);
                    room.notify_all();
                    // The wake-up runs with the mutex held, so it must not call back into the
                    // channel. Clearing the flag first gives one call however many offers were
                    // refused before this take.
                    if (room_wanted) {
                        room_wanted = false;
                        if (room_wake) room_wake();
                    }
                    return event;
                }
            } else if (auto& slot = *slots[source - 1]; slot) {
                DriverOutputEvent event = std::move(*slot);
                // A moved-from optional still holds a value, so without the reset the slot would
                // be delivered again.
                slot.reset();
                return event;
            }
        }
        return std::nullopt;
    }
};

}  // namespace detail

using detail::region_pixels;

OutputEventSender::OutputEventSender(std::shared_ptr<detail::OutputShared> shared)
    : shared_(std::move(shared)) {}

OutputEventSender& OutputEventSender::operator=(OutputEventSender&& other) noexcept {
    if (this != &other) {
        // The old channel moves into a temporary whose destructor marks its sender gone; plain
        // assignment would drop the pointer and leave that receiver waiting.
        OutputEventSender gone(std::move(*this));
        shared_ = std::move(other.shared_);
    }
    return *this;
}

OutputEventSender::~OutputEventSender() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->sender_gone = true;
    }
    shared_->ready.notify_one();
}

bool OutputEventSender::try_send(DriverOutputEvent event) {
    if (is_latest_value(event)) {
        shared_->store_latest(std::move(event));
        return true;
    }
    {
        std::lock_guard lock(shared_->mutex);
        // Unlike offer, this ignores the pixel limit and does not ask for a room wake-up.
        if (shared_->receiver_gone || shared_->queue.size() >= shared_->capacity) return false;
        shared_->queued_region_pixels += region_pixels(event);
        shared_->queue.push_back(std::move(event));
    }
    shared_->ready.notify_one();
    return true;
}

OutputSend OutputEventSender::offer(DriverOutputEvent event) {
    if (is_latest_value(event)) {
        shared_->store_latest(std::move(event));
        return OutputSend::Sent;
    }
    {
        std::lock_guard lock(shared_->mutex);
        auto& s = *shared_;
        if (s.receiver_gone) return OutputSend::Closed;
        const std::size_t pixels = region_pixels(event);
        // A 3840x2160 region has 8,294,400 pixels: two total 16,588,800 and fit under 16,777,216,
        // a third is refused. The empty-queue exception lets through a single region larger than
        // the limit, which could otherwise never be sent.
        if (s.queue.size() >= s.capacity ||
            (!s.queue.empty() && s.queued_region_pixels + pixels > kQueuedRegionPixels)) {
            s.room_wanted = true;
            return OutputSend::Full;
        }
        s.queued_region_pixels += pixels;
        s.queue.push_back(std::move(event));
    }
    shared_->ready.notify_one();
    return OutputSend::Sent;
}

void OutputEventSender::set_room_wake(std::function<void()> wake) {
    // The wake-up is also called under this mutex, so a replaced one cannot still be running on
    // return.
    std::lock_guard lock(shared_->mutex);
    shared_->room_wake = std::move(wake);
}

OutputSend OutputEventSender::send_or_stop(DriverOutputEvent event, StopSignal& stop) {
    if (is_latest_value(event)) {
        shared_->store_latest(std::move(event));
        return OutputSend::Sent;
    }
    auto& s = *shared_;
    // Taking the mutex before notifying keeps a stop from slipping in between the wait's check and
    // its sleep. The waker is made before the lock below is taken and outlives it, so the two do
    // not deadlock.
    ScopedWaker waker(stop, [&s] {
        std::lock_guard lock(s.mutex);
        s.room.notify_all();
    });
    {
        std::unique_lock lock(s.mutex);
        s.room.wait(lock, [&] { return stop.raised() || s.receiver_gone || s.queue.size() < s.capacity; });
        if (s.receiver_gone) return OutputSend::Closed;
        // No room here means the stop ended the wait. If there is room, the event is queued even
        // when the stop is raised.
        if (s.queue.size() >= s.capacity) return OutputSend::Cancelled;
        s.queued_region_pixels += region_pixels(event);
        s.queue.push_back(std::move(event));
    }
    s.ready.notify_one();
    return OutputSend::Sent;
}

bool OutputEventSender::send_final(DriverOutputEvent event) {
    if (is_latest_value(event)) {
        shared_->store_latest(std::move(event));
        return true;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->receiver_gone) return false;
        shared_->queued_region_pixels += region_pixels(event);
        // The queue may now exceed its capacity, which is why the other senders compare with >=
        // and not ==.
        shared_->queue.push_back(std::move(event));
    }
    shared_->ready.notify_one();
    return true;
}

std::vector<std::uint32_t> OutputEventSender::take_spare_pixels() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->spare_pixels, {});
}

bool OutputEventSender::send_waiting(DriverOutputEvent event) {
    if (is_latest_value(event)) {
        shared_->store_latest(std::move(event));
        return true;
    }
    auto& s = *shared_;
    {
        std::unique_lock lock(s.mutex);
        // Only a take or the receiver's end finishes this wait; a raised stop does not.
        s.room.wait(lock, [&] { return s.receiver_gone || s.queue.size() < s.capacity; });
        if (s.receiver_gone) return false;
        s.queued_region_pixels += region_pixels(event);
        s.queue.push_back(std::move(event));
    }
    s.ready.notify_one();
    return true;
}

OutputEventReceiver::OutputEventReceiver(std::shared_ptr<detail::OutputShared> shared)
    : shared_(std::move(shared)) {}

OutputEventReceiver::~OutputEventReceiver() {
    // A moved-from receiver has no shared state and must not mark the channel gone.
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    shared_->queue.clear();
    shared_->queued_region_pixels = 0;
    shared_->room.notify_all();
}

std::optional<DriverOutputEvent> OutputEventReceiver::try_receive() {
    std::lock_guard lock(shared_->mutex);
    return shared_->take_locked();
}

bool OutputEventReceiver::ended() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sender_gone && shared_->queue.empty() && !shared_->image && !shared_->shape &&
           !shared_->position;
}

boost::asio::awaitable<std::optional<DriverOutputEvent>> OutputEventReceiver::receive() {
    for (;;) {
        {
            std::lock_guard lock(shared_->mutex);
            // Taking comes before the sender_gone check, so what was left behind is delivered
            // before the end. The lock's scope closes before the co_await, so the mutex is not
            // held while suspended.
            if (auto event = shared_->take_locked()) co_return event;
            if (shared_->sender_gone) co_return std::nullopt;
        }
        co_await shared_->ready.notified();
    }
}

boost::asio::awaitable<void> OutputEventReceiver::wait_ready() {
    // Every send and the sender's end store a permit, so nothing slips in before the wait.
    co_await shared_->ready.notified();
}

void OutputEventReceiver::give_back_pixels(std::vector<std::uint32_t> pixels) {
    std::lock_guard lock(shared_->mutex);
    // With no sender left to write another image, the buffer is freed instead of kept.
    if (shared_->sender_gone) return;
    shared_->spare_pixels = std::move(pixels);
}

OutputChannel new_output_channel(std::size_t capacity) {
    // Both ends own the state, so it outlives whichever goes first.
    auto shared = std::make_shared<detail::OutputShared>(capacity);
    return OutputChannel{OutputEventSender(shared), OutputEventReceiver(shared)};
}

}  // namespace quorv::rdp
