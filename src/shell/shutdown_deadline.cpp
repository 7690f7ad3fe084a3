#include "shell/shutdown_deadline.hpp"

#include <cstdlib>
#include <thread>

#include "logging/log.hpp"

namespace quorv::shell {

void arm_shutdown_deadline(int exit_code, std::chrono::steady_clock::duration grace) {
    std::thread([exit_code, grace] {
        std::this_thread::sleep_for(grace);
        QLOG_WARN("quorv_lib", "The program did not end within {} ms of its shutdown; it ends now",
                  std::chrono::duration_cast<std::chrono::milliseconds>(grace).count());
        std::_Exit(exit_code);
    }).detach();
}

}  // namespace quorv::shell
