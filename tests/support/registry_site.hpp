// A test site script of tests/peers/ (run by /usr/bin/python3 over a work folder) that serves its
// site over TLS with a throwaway CA and, when it prints a second port, the same site over plain
// http: its addresses, site folder, CA and requests log. The registries' and the cloud platform's
// test peers build on it.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace quorv::test {

class RegistrySite {
  public:
    // Starts `script` over `work` with `args` after it; waits for its line of ports ("<tls>" or
    // "<tls> <http>").
    RegistrySite(const char* script, std::filesystem::path work, const std::vector<std::string>& args = {});
    ~RegistrySite();
    RegistrySite(const RegistrySite&) = delete;
    RegistrySite& operator=(const RegistrySite&) = delete;

    bool started() const { return !base_.empty(); }
    // https://127.0.0.1:PORT
    const std::string& base() const { return base_; }
    // http://127.0.0.1:PORT (the same site; empty when the script serves TLS only)
    const std::string& plain_base() const { return plain_base_; }
    const std::filesystem::path& work() const { return work_; }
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

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

}  // namespace quorv::test
