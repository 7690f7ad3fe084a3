// Test support: OpenSSH's ssh-agent on a socket in a temporary folder, keys added with ssh-add.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "peers/sshd.hpp"

namespace quorv::ssh::agent::test {

class TestAgent {
  public:
    // `env`: added to the agent's environment (SSH_ASKPASS for confirm constraints).
    explicit TestAgent(const std::filesystem::path& dir, std::map<std::string, std::string> env = {});
    // Names this agent in SSH_AUTH_SOCK until it goes (the earlier value comes back then).
    ~TestAgent();
    TestAgent(const TestAgent&) = delete;
    TestAgent& operator=(const TestAgent&) = delete;
    void name_in_environment();
    const std::filesystem::path& socket() const { return socket_; }
    // ssh-add with `options` ("-c", "-t", "1") and the key file; its exit status.
    int add(const std::filesystem::path& key, const std::vector<std::string>& options = {});
    // The lines of "ssh-add -l" (exit status 1 with "The agent has no identities.").
    std::string list() const;

  private:
    std::filesystem::path socket_;
    testpeers::Child agent_;
    bool named_ = false;
    std::optional<std::string> previous_;
};

// The public key blob of a ".pub" line (its second word, base64-decoded).
std::vector<std::uint8_t> blob_of(const std::string& public_line);

}  // namespace quorv::ssh::agent::test
