// Private keys for the test peers' TLS certificates. Making a 2048-bit RSA key takes openssl 0.1 to
// 0.4 CPU seconds and every start of a TLS peer made one or two; a key is now made once per user,
// machine and peer role and copied for each start, while each start still makes its own
// certificates from it (a few milliseconds), so every peer presents certificates of its own.
// tests/peers/tls_keys.py does the same for the peers written in Python, in the same folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorv::testpeers {

// Writes an RSA 2048 private key (PEM, mode 0600) to `dest`: the key kept for `role` (a short name
// of letters, digits and dashes, one per peer and use: "redis-ca") in this user's key folder under
// the machine's /tmp, made there first if it is not there yet. Throws when openssl fails.
void write_rsa_key(const std::filesystem::path& dest, std::string_view role);

}  // namespace quorv::testpeers
