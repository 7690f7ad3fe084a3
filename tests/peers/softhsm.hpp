// Test support: a SoftHSM2 token store in a temporary folder, tokens made by softhsm2-util and keys
// by pkcs11-tool. Creating one points SOFTHSM2_CONF of this process (and its children) at it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why SoftHSM tests cannot run here ("" when they can).
std::string softhsm_skip_reason();
// The SoftHSM2 module.
std::string softhsm_module();

class SoftHsm {
  public:
    SoftHsm();
    ~SoftHsm();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    // A new token; throws when softhsm2-util fails.
    void init_token(const std::string& label, const std::string& pin, const std::string& so_pin = "12345678");
    // A key pair on the token labelled `token`: `type` as pkcs11-tool takes it ("rsa:2048",
    // "EC:prime256v1"), `id` in hex; `extra` adds arguments (e.g. "--always-auth").
    void generate(const std::string& token, const std::string& pin, const std::string& type,
                  const std::string& id, const std::string& label,
                  const std::vector<std::string>& extra = {});
    // The public key object with `id` as DER SubjectPublicKeyInfo.
    std::vector<unsigned char> public_key_der(const std::string& token, const std::string& id);
    // The public key lines `ssh-keygen -D` exports from the module.
    std::vector<std::string> ssh_keygen_lines();

    const std::filesystem::path& dir() const { return dir_.path(); }

  private:
    TempDir dir_{"quorv-softhsm"};
    std::string previous_conf_;
    bool had_conf_ = false;
};

}  // namespace quorv::testpeers
