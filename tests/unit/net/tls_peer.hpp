// A real TLS peer for tests: a throwaway CA and server certificate for 127.0.0.1 made with the
// openssl tool, and `openssl s_server -www` on a free port of 127.0.0.1, stopped on destruction.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorv::test {

// Creates ca.crt, server.crt and server.key (ECDSA P-256) in `dir`; the server certificate
// names `subject_alt_name` (by default the address 127.0.0.1).
struct TestPki {
    explicit TestPki(const std::filesystem::path& dir, const std::string& subject_alt_name = "IP:127.0.0.1");
    std::filesystem::path ca_cert, server_cert, server_key;
};

class TlsPeer {
  public:
    // Starts s_server with the given extra arguments; check ok() before use.
    TlsPeer(const TestPki& pki, const std::filesystem::path& dir, const std::vector<std::string>& extra_args);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string output() const;

  private:
    std::filesystem::path output_file_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quorv::test
