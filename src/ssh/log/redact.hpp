// Keeps secrets out of log lines: the exact secrets a connection has used (passwords,
// passphrases, prompt answers, key text) and the values of fields named like one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::log {

inline constexpr std::string_view kRedacted = "[redacted]";

class SecretFilter {
  public:
    // Remembers a secret. A text of several lines is also remembered line by line (so a
    // fragment of a private key cannot pass either). Blank texts are ignored.
    void add(std::string_view secret);

    // `text` with every remembered secret, every value of a secret-named field ("password=...",
    // "passphrase: ...") and every private-key block replaced.
    std::string apply(std::string_view text) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> secrets_;  // longest first
};

// The field rules alone (no remembered secrets).
std::string redact_secret_fields(std::string_view text);

}  // namespace quorv::ssh::log
