/*
 * Holds typed bytes back and releases them at jittered send times, then releases empty packets
 * until the tail of the burst runs out. A push starts the burst and extends the tail; the owner
 * then polls for due bytes, and that poll both sets the next send time and ends the burst. Time
 * enters only as arguments, so the owner must pass one clock throughout.
 */
#include "ssh/sshconf/keystroke_obfuscator.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "crypto/random.hpp"

namespace quorv::ssh::sshconf {
namespace {

std::uint64_t system_random_bits() {
    std::array<std::uint8_t, 8> bytes{};
    crypto::fill_random(bytes);
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

}  // namespace

KeystrokeObfuscator::KeystrokeObfuscator(std::chrono::milliseconds interval, TimePoint created,
                                         RandomBits random)
    : interval_(interval),
      next_send_(created),
      chaff_until_(created),
      random_(random ? std::move(random) : RandomBits(system_random_bits)) {}

double KeystrokeObfuscator::unit_random() {
    // 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and the product never
    // rounds up to 1.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

void KeystrokeObfuscator::push_keystrokes(std::span<const std::uint8_t> bytes, TimePoint now) {
    if (!active_) {
        active_ = true;
        schedule_next_send(now, true);
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const auto r = static_cast<std::uint16_t>(random_() & 0xFFFF);
    chaff_until_ = now + std::chrono::milliseconds(1024 + (r & 2047));
}

KeystrokeObfuscator::TimePoint KeystrokeObfuscator::schedule_next_send(TimePoint now, bool new_burst) {
    const Duration tenth = interval_ / 10;
    const auto random_part = [&] {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double, Duration::period>(
            static_cast<double>(tenth.count()) * unit_random()));
    };
    if (new_burst) phase_ = random_part();
    // With a 20 ms interval the tenth is 2 ms, so a send falls from 18 ms to just under 22 ms
    // after `now`. The phase stays fixed for the burst while the random part is drawn anew.
    next_send_ = now + (interval_ - tenth) + random_part() + phase_;
    return next_send_;
}

bool KeystrokeObfuscator::due(TimePoint now) const {
    return active_ && now >= next_send_ && (!pending_.empty() || now < chaff_until_);
}

std::optional<std::vector<std::uint8_t>> KeystrokeObfuscator::take_due(TimePoint now) {
    if (!due(now)) {
        // Only this poll ends a burst; without it the next push would keep the old phase and a
        // send time already past.
        if (active_ && pending_.empty() && now >= chaff_until_) active_ = false;
        return std::nullopt;
    }
    schedule_next_send(now, false);
    return std::exchange(pending_, {});
}

}  // namespace quorv::ssh::sshconf
