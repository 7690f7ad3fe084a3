// What the Kubernetes command tests share: an unlocked vault and the real dispatcher
// (SessionCommands), the Kubernetes switch on, one stand-in API server for the whole program, and
// helpers to save and open clusters.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peers/k8s_api.hpp"
#include "support.hpp"

namespace quorv::k8s_test {

inline constexpr const char* kSwitchOff =
    "Kubernetes is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

// A JSON string literal of `text`.
std::string quoted(const std::string& text);

class KubeCommands : public sessions::testing::SessionCommands {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // Closes every open cluster while the runtime still runs: their connections belong to it.
    void TearDown() override;

    void switch_kubernetes(bool on);
    // Saves a cluster of `kubeconfig` with the given context and answers its id.
    std::string save(const std::string& kubeconfig, const std::string& context = "fake",
                     const std::string& more = "");
    // Saves and opens; answers the key.
    std::string open(const std::string& kubeconfig, const std::string& more = "");
    // The default kubeconfig: bearer token "good".
    std::string good_kubeconfig() const;

    // Saves an SSH session `name` to the test sshd on `port` as its password user; answers its id.
    std::string save_ssh_session(const std::string& name, std::uint16_t port);

    static testpeers::KubeApi& api() { return *api_; }
    // The requests since the test began, each parsed.
    std::vector<boost::json::value> requests() const;

  private:
    static std::unique_ptr<testpeers::KubeApi> api_;
    static std::string skip_reason_;
};

}  // namespace quorv::k8s_test
