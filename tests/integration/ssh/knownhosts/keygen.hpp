// Test support: keys, certificates, revocation lists and known_hosts files made by the Debian
// openssh-client's ssh-keygen in a temporary folder, the oracle the known_hosts library is
// compared with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts::oracle {

// A public key or certificate file: its type column, its decoded blob, its path.
struct PublicFile {
    std::filesystem::path path;
    std::string type;
    Bytes blob;
};

// Reads "type base64 comment" from a .pub file (throws when unreadable).
PublicFile read_public_file(const std::filesystem::path& path);

// ssh-keygen with TZ=UTC (validity times are read in UTC); throws when it cannot start.
testpeers::RunResult keygen(const std::vector<std::string>& args);

// ssh-keygen -t type [-b bits] -N "" -f dir/name; the public file.
PublicFile make_key(const std::filesystem::path& dir, const std::string& name, const std::string& type,
                    int bits = 0);

}  // namespace quorv::ssh::knownhosts::oracle
