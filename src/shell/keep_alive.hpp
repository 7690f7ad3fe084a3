// The page connection's keep-alive rule, apart from its timer and socket: a page that has sent
// nothing for half the idle time is pinged, and one that has sent nothing since the ping (not even
// its answer) for another half is cut off. Each look says what to do and when to look again; a
// look that comes late (a loaded machine) judges the page by what it sent, not by the clock alone.
#pragma once

#include <chrono>

namespace quorv::shell {

class KeepAlive {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Step { wait, ping, cut };
    struct Next {
        Step step;
        Clock::time_point look_again;  // unused after cut
    };

    explicit KeepAlive(Clock::duration idle_timeout) : half_(idle_timeout / 2) {}

    // `last_read` is when the page's last bytes came in (the socket's read that followed them).
    Next look(Clock::time_point now, Clock::time_point last_read) {
        // Anything from the page since the ping, its answer or more, ends the ping's wait.
        if (pinged_ && last_read > pinged_at_) pinged_ = false;
        if (!pinged_) {
            if (now - last_read < half_) return {Step::wait, last_read + half_};
            pinged_ = true;
            pinged_at_ = now;
            return {Step::ping, now + half_};
        }
        if (now - pinged_at_ < half_) return {Step::wait, pinged_at_ + half_};
        return {Step::cut, now};
    }

  private:
    Clock::duration half_;
    bool pinged_ = false;
    Clock::time_point pinged_at_{};
};

}  // namespace quorv::shell
