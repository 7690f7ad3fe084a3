// Time sources: an injectable clock so that code with time windows (reuse, caches, expiry) is tested without
// sleeping.
#pragma once

#include <chrono>
#include <mutex>

namespace quorv::runtime {

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic time, for durations and deadlines.
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    // Wall-clock time, for timestamps shown or stored.
    virtual std::chrono::system_clock::time_point system_now() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point steady_now() const override;
    std::chrono::system_clock::time_point system_now() const override;
};

// The shared real clock (stateless).
Clock& system_clock();

// A clock whose time only moves when told to. Safe to read and advance from several threads.
class ManualClock final : public Clock {
  public:
    // Starts at the given wall time (default 2024-01-01T00:00:00Z) and at an arbitrary fixed steady time.
    explicit ManualClock(std::chrono::system_clock::time_point system_start = default_system_start());

    std::chrono::steady_clock::time_point steady_now() const override;
    std::chrono::system_clock::time_point system_now() const override;

    // Moves both clocks forward by `step` (negative steps are ignored for the steady clock).
    void advance(std::chrono::steady_clock::duration step);
    // Sets the wall clock alone, as when the user changes the system time; the steady clock stays put.
    void set_system_now(std::chrono::system_clock::time_point now);

    static std::chrono::system_clock::time_point default_system_start();

  private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point steady_;
    std::chrono::system_clock::time_point system_;
};

}  // namespace quorv::runtime
