// tests/peers/plugin_registry.py over a work folder: its site folder, CA, ports and requests log.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>

namespace quorv::plugin::testing {

class RegistryPeer {
  public:
    explicit RegistryPeer(std::filesystem::path work);
    ~RegistryPeer();
    RegistryPeer(const RegistryPeer&) = delete;
    RegistryPeer& operator=(const RegistryPeer&) = delete;

    bool started() const { return !base_.empty(); }
    // https://127.0.0.1:PORT
    const std::string& base() const { return base_; }
    // http://127.0.0.1:PORT (the same site)
    const std::string& plain_base() const { return plain_base_; }
    std::filesystem::path site() const { return work_ / "site"; }
    std::filesystem::path ca() const { return work_ / "ca.pem"; }
    // The lines of the requests log ("<scheme> <path>").
    std::string requests() const;

  private:
    std::filesystem::path work_;
    std::string base_;
    std::string plain_base_;
    pid_t pid_ = -1;
};

// The folder of the test archives of tests/peers/plugin_archives.py, made on first use (once per
// program); empty when making them failed.
const std::filesystem::path& test_archives();

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

}  // namespace quorv::plugin::testing
