// A helper program started as the leader of a process group of its own, and the close-on-exec
// pipes it talks through.
#pragma once

#include <sys/types.h>

#include <optional>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorv::platform {

// Owns a started child that leads its own process group: when dropped before the child was
// reaped, the whole group is killed and the child reaped.
class GroupChild {
  public:
    explicit GroupChild(pid_t pid) : pid_(pid) {}
    GroupChild(const GroupChild&) = delete;
    GroupChild& operator=(const GroupChild&) = delete;
    ~GroupChild();

    pid_t pid() const { return pid_; }
    void kill_group() const;
    // The wait status once the child has ended; nullopt while it runs.
    Result<std::optional<int>> try_reap();

  private:
    pid_t pid_;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A pipe whose both ends are closed on exec; the error carries the system's text.
Result<Pipe> open_pipe();

}  // namespace quorv::platform
