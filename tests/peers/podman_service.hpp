// Test support: Podman 4.3's API service ("podman system service --time 0") on a Unix socket in a
// folder of its own, with its own containers.conf (runc, cgroupfs, events in a file, rlimits within
// the hard limit) and storage.conf (vfs, own graph and run roots), so it shares nothing with any
// other Podman on the machine; the busybox image is imported before the service starts. Dropping it
// removes the containers left, stops the service, kills the conmon an exec leaves behind and
// removes the folder. Needs root.
//
//   auto podman = PodmanService::start();
//   podman->socket_path();  // .../podman.sock
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why the Podman tests cannot run here ("" when they can): not root, or podman, runc, conmon or
// busybox missing.
std::string podman_skip_reason();

class PodmanService {
  public:
    // Throws std::runtime_error (with the service's log) when the service does not come up.
    static std::unique_ptr<PodmanService> start();
    ~PodmanService();
    PodmanService(const PodmanService&) = delete;
    PodmanService& operator=(const PodmanService&) = delete;

    std::filesystem::path socket_path() const { return dir_ / "podman.sock"; }
    // The environment its command line needs to see the same storage (CONTAINERS_CONF, ...).
    const std::map<std::string, std::string>& environment() const { return env_; }
    // podman <args> with that environment.
    RunResult cli(const std::vector<std::string>& args) const;
    // How long start() took, the image import included.
    std::chrono::milliseconds start_time() const { return start_time_; }
    // The service's process.
    pid_t pid() const { return service_.pid(); }

  private:
    PodmanService() = default;
    std::filesystem::path dir_;
    std::map<std::string, std::string> env_;
    Child service_;
    std::chrono::milliseconds start_time_{0};
};

}  // namespace quorv::testpeers
