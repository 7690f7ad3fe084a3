// Helpers of the security-key tests: keys made by ssh-keygen with the test provider, the
// provider's environment switches, and an independent check of a signature blob.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk::test {

// A temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// `ssh-keygen -t <type> -w <provider>` into `file` (no passphrase unless given); extra options
// such as "-O no-touch-required". The private key text.
std::string make_sk_key(const std::filesystem::path& file, const std::string& type,
                        const std::string& provider, const std::string& passphrase = "",
                        const std::string& extra = "");

// The output of a shell command (stdout), or none when it failed.
std::optional<std::string> run_capture(const std::string& command);

// Sets or clears the test provider's switches (QUORV_FAKE_SK_*) for this process.
void set_provider_env(const char* name, std::optional<std::string> value);
void clear_provider_env();

// True when `blob` is a valid security-key signature by `key` over `data`: the authenticator's
// message (SHA-256 of the application, flags, counter, SHA-256 of the data) checked with OpenSSL.
bool verify_sk_signature(const SkKey& key, const std::vector<std::uint8_t>& data,
                         const std::vector<std::uint8_t>& blob);

}  // namespace quorv::ssh::sk::test
