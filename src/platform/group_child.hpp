// A helper program started as the leader of a process group of its own, and the close-on-exec
// pipes it talks through.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorv::platform {

// Owns a started child that leads its own process group: when dropped before the child was
// reaped, the whole group is killed and the child reaped. A child given a grace is first asked to
// end (SIGTERM to its group) and killed only when it has not ended within the grace.
class GroupChild {
  public:
    explicit GroupChild(pid_t pid, std::chrono::milliseconds grace = {}) : pid_(pid), grace_(grace) {}
    GroupChild(const GroupChild&) = delete;
    GroupChild& operator=(const GroupChild&) = delete;
    ~GroupChild();

    pid_t pid() const { return pid_; }
    std::chrono::milliseconds grace() const { return grace_; }
    // Whether the child is still to be reaped.
    bool running() const { return pid_ > 0; }
    void kill_group() const;
    // Asks the whole group to end (SIGTERM); whether the group was there to ask.
    bool ask_group_to_end() const;
    // The wait status once the child has ended; nullopt while it runs.
    Result<std::optional<int>> try_reap();

  private:
    pid_t pid_;
    std::chrono::milliseconds grace_;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A pipe whose both ends are closed on exec; the error carries the system's text.
Result<Pipe> open_pipe();

}  // namespace quorv::platform
