// Shared pieces of the theme tests: complete theme documents to take apart, and the test registry.
#pragma once

#include <boost/json/object.hpp>

#include <sys/types.h>
#include <filesystem>
#include <string>

namespace quorv::theme::testing {

// A valid document: every colour of both lists, "dark".
boost::json::object full_theme(const std::string& id);
// Its text, pretty enough that padding and digests are easy to reason about.
std::string theme_text(const boost::json::object& theme);
// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

// tests/peers/theme_registry.py over `work`: its site folder, CA and requests log.
class RegistryPeer {
  public:
    explicit RegistryPeer(std::filesystem::path work);
    ~RegistryPeer();
    RegistryPeer(const RegistryPeer&) = delete;
    RegistryPeer& operator=(const RegistryPeer&) = delete;

    bool started() const { return !base_.empty(); }
    // https://127.0.0.1:PORT
    const std::string& base() const { return base_; }
    std::filesystem::path site() const { return work_ / "site"; }
    std::filesystem::path ca() const { return work_ / "ca.pem"; }
    // The lines of the requests log ("<path> user-agent=<value or ->").
    std::string requests() const;

  private:
    std::filesystem::path work_;
    std::string base_;
    pid_t pid_ = -1;
};

}  // namespace quorv::theme::testing
