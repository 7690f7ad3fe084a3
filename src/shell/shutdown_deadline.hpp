// The end of the program once its event loop has ended (quit, or SIGTERM/SIGINT in headless mode):
// what still runs then (a call waiting on a peer that never answers, a read that never returns)
// must not hold the exit. Joining the runtime's threads and closing sessions get a few seconds;
// after that the process ends with the loop's exit code all the same.
#pragma once

#include <chrono>

namespace quorv::shell {

inline constexpr std::chrono::seconds kShutdownGrace{5};

// Starts a detached thread that ends the process with `exit_code` when it is still running
// `grace` from now (a WARN record says so first). Arming again adds another, no later, deadline.
void arm_shutdown_deadline(int exit_code, std::chrono::steady_clock::duration grace = kShutdownGrace);

}  // namespace quorv::shell
