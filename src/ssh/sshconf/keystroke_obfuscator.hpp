// ObscureKeystrokeTiming: typed bytes leave on a regular rhythm, with a random offset per burst of
// typing, and the rhythm goes on for a while after the last keystroke, so that the timing of the
// packets does not tell what was typed. The terminal loop owns one per session with a non-zero
// interval and drives it with its own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quorv::ssh::sshconf {

class KeystrokeObfuscator {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    // 64 fresh random bits per call.
    using RandomBits = std::function<std::uint64_t()>;

    // `random` defaults to the operating system's cryptographically seeded generator.
    KeystrokeObfuscator(std::chrono::milliseconds interval, TimePoint created, RandomBits random = {});

    // Typed bytes: held until the next send; a new burst starts the rhythm with a fresh offset.
    // The rhythm lasts 1024 to 3071 ms after this keystroke.
    void push_keystrokes(std::span<const std::uint8_t> bytes, TimePoint now);
    // Sets the next send time: now + 9/10 of the interval + a random part below 1/10 + the burst
    // offset (a fresh one below 1/10 when `new_burst`). Returns it.
    TimePoint schedule_next_send(TimePoint now, bool new_burst);

    // True at or after the next send time while input is pending or the rhythm lasts.
    bool due(TimePoint now) const;
    // At a due time: the bytes to send now (empty: a keep-rhythm packet), rescheduled from `now`.
    // None when nothing is due; once the rhythm has run out with nothing pending, the burst ends.
    std::optional<std::vector<std::uint8_t>> take_due(TimePoint now);

    bool active() const noexcept { return active_; }
    std::span<const std::uint8_t> pending() const noexcept { return pending_; }
    Duration interval() const noexcept { return interval_; }
    TimePoint next_send() const noexcept { return next_send_; }
    TimePoint chaff_until() const noexcept { return chaff_until_; }
    Duration phase() const noexcept { return phase_; }

  private:
    double unit_random();  // uniform in [0, 1), 53 bits

    std::vector<std::uint8_t> pending_;
    Duration interval_;
    TimePoint next_send_;
    TimePoint chaff_until_;
    Duration phase_{};
    bool active_ = false;
    RandomBits random_;
};

}  // namespace quorv::ssh::sshconf
