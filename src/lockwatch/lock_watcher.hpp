// Follows the computer's lock state: the thread "session-lock-watch" listens on the system
// bus for logind's Lock signal of this user's session and for PrepareForSleep(true), and
// calls its callback for each. When no system bus can be reached it logs a warning and the
// application goes on without it.
#pragma once

#include <functional>
#include <memory>

#include "core/result.hpp"

namespace quorv::dispatch {
class Emitter;
}
namespace quorv::prompts {
struct Prompts;
}

namespace quorv::lockwatch {

using LockCallback = std::function<void()>;

class LockWatcher {
  public:
    // Starts the watcher thread. Fails only when the thread cannot be created; problems
    // with the bus are logged by the thread, which then ends.
    static Result<std::unique_ptr<LockWatcher>> start(LockCallback callback);
    // Stops and joins the thread.
    ~LockWatcher();
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // True once the thread listens for both signals (or has given up on one of them).
    bool listening() const;

    struct State;

  private:
    explicit LockWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Starts the watcher; never fails to its caller: a failure is logged as
// "Cannot follow the computer's lock state: {}" and null is returned.
std::unique_ptr<LockWatcher> watch_system_lock(LockCallback callback);

// What a lock does: clear the passphrase cache, cancel open passphrase questions, then
// send "system-locked" (payload null) to every window; a failure to send is ignored.
void on_system_locked(prompts::Prompts& prompts, dispatch::Emitter& emitter);

}  // namespace quorv::lockwatch
