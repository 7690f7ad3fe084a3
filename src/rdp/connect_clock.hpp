// The time limit of one connection attempt, which stands still while the user is asked about the
// server's certificate: only time spent connecting counts.
#pragma once

#include <chrono>
#include <optional>

namespace quorv::rdp {

inline constexpr std::chrono::seconds kConnectTimeLimit{60};

class ConnectClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    ConnectClock(time_point start, duration limit) : started_(start), limit_(limit) {}

    void pause(time_point now);
    void resume(time_point now);
    bool paused() const { return paused_at_.has_value(); }
    // Time counted so far.
    duration counted(time_point now) const;
    bool expired(time_point now) const { return !paused() && counted(now) >= limit_; }
    // When the limit passes if nothing pauses it; none while paused.
    std::optional<time_point> deadline() const;

  private:
    time_point started_;
    duration limit_;
    duration paused_total_{};
    std::optional<time_point> paused_at_;
};

}  // namespace quorv::rdp
