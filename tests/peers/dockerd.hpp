// Test support: dockerd 20.10 on a Unix socket in a folder of its own (data root, exec root, pid
// file, an empty daemon.json), with no iptables rules, no bridge, the machine's IP forwarding left as
// it is, vfs storage, rlimits within the hard limit, and its own containerd (which it starts) under a
// containerd namespace of its own; the busybox image is imported once it answers. Dropping it stops
// dockerd, kills what it left running and removes the folder. Needs root.
//
//   auto docker = Dockerd::start();
//   docker->socket_path();  // .../docker.sock
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why the Docker tests cannot run here ("" when they can): not root, or dockerd, containerd,
// runc, the docker client or busybox missing.
std::string dockerd_skip_reason();

class Dockerd {
  public:
    // Throws std::runtime_error (with dockerd's log) when it does not come up.
    static std::unique_ptr<Dockerd> start();
    ~Dockerd();
    Dockerd(const Dockerd&) = delete;
    Dockerd& operator=(const Dockerd&) = delete;

    std::filesystem::path socket_path() const { return dir_ / "docker.sock"; }
    // docker -H unix://<socket> <args>.
    RunResult cli(const std::vector<std::string>& args) const;
    // How long start() took, the image import included.
    std::chrono::milliseconds start_time() const { return start_time_; }

  private:
    Dockerd() = default;
    void stop();
    std::filesystem::path dir_;
    Child daemon_;
    std::chrono::milliseconds start_time_{0};
};

}  // namespace quorv::testpeers
