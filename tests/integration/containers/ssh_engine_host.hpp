// A Docker engine behind a saved SSH session, as the user sets one up: a saved SSH session to a
// loopback sshd (logging in with its password), a saved container host routed through it, opened
// by ctr_open with the host key accepted. On the SSH user's PATH a stand-in `docker` answers the
// version probe and relays "docker system dial-stdio" to a dockerd socket here (socat), so every
// engine request goes over the SSH connection.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "engine_open_support.hpp"
#include "log_commands_harness.hpp"
#include "peers/sshd.hpp"

namespace quorv::containers_test {

class SshDockerHost {
  public:
    // Shares `docker_socket` with the SSH user and starts the sshd; throws when it does not start.
    explicit SshDockerHost(const std::filesystem::path& docker_socket);
    ~SshDockerHost();
    SshDockerHost(const SshDockerHost&) = delete;
    SshDockerHost& operator=(const SshDockerHost&) = delete;

    testpeers::Sshd& sshd() { return *sshd_; }
    // Unlocks the harness's vault, saves the session and the host and opens it; the engine's key
    // (the saved host's id).
    Result<std::string> open_in(LogCommandsHarness& harness) const;

  private:
    ScriptFolder remote_;
    std::unique_ptr<testpeers::Sshd> sshd_;
};

}  // namespace quorv::containers_test
