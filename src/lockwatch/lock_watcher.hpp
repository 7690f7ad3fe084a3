// Follows the computer's lock state: the thread "session-lock-watch" listens on the system
// bus for logind's Lock signal of this user's session, for the session's LockedHint turning
// true (screen lockers that lock without asking logind set only that), and for
// PrepareForSleep(true), and reports each to its sink. When no system bus can be reached it
// logs a warning and the application goes on without it.
#pragma once

#include <memory>

#include "core/result.hpp"

namespace quorv::lockwatch {

// Where the watcher reports; the application wires it at setup (see desktop/lock_notice.hpp).
class LockSink {
  public:
    virtual ~LockSink() = default;
    // The session was locked or the computer is about to sleep. Runs on the watcher thread.
    virtual void system_locked() = 0;
};

class LockWatcher {
  public:
    // Starts the watcher thread. Fails only when the thread cannot be created; problems
    // with the bus are logged by the thread, which then ends.
    static Result<std::unique_ptr<LockWatcher>> start(std::shared_ptr<LockSink> sink);
    // Stops and joins the thread.
    ~LockWatcher();
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // True once the thread listens for the signals (or has given up on some of them).
    bool listening() const;

    struct State;

  private:
    explicit LockWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Starts the watcher; never fails to its caller: a failure is logged as
// "Cannot follow the computer's lock state: {}" and null is returned.
std::unique_ptr<LockWatcher> watch_system_lock(std::shared_ptr<LockSink> sink);

}  // namespace quorv::lockwatch
