// The records of the SSH key store: a stored key as it is described, the inspection of a key file,
// and what an import or an update asks for.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::sshkey {

// One stored key as it is listed.
struct SshKeyInfo {
    std::string id;
    std::string name;
    std::optional<std::string> algo;
    std::optional<std::string> fingerprint;
    bool encrypted = false;
    bool hasPassphrase = false;
    std::optional<std::string> publicKey;
    std::int64_t createdAt = 0;
};
BOOST_DESCRIBE_STRUCT(SshKeyInfo, (),
                      (id, name, algo, fingerprint, encrypted, hasPassphrase, publicKey, createdAt))

// A key to import: a pasted private key or a key file, its passphrase and its public key (none:
// the one beside the file, else the one worked out from the private key).
struct ImportRequest {
    std::string name;
    std::optional<std::string> privateKey;
    std::optional<std::string> path;
    std::optional<std::string> passphrase;
    std::optional<std::string> publicKey;
};
BOOST_DESCRIBE_STRUCT(ImportRequest, (), (name, privateKey, path, passphrase, publicKey))

// A stored key's new name and passphrase (or the passphrase dropped).
struct UpdateRequest {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> passphrase;
    std::optional<bool> clearPassphrase;
};
BOOST_DESCRIBE_STRUCT(UpdateRequest, (), (id, name, passphrase, clearPassphrase))

struct PrivateKeyCandidate {
    std::string path;
    std::string name;
    std::optional<std::string> algo;
};
BOOST_DESCRIBE_STRUCT(PrivateKeyCandidate, (), (path, name, algo))

struct KeyFileInspection {
    std::string path;
    std::string kind;  // "private_key", "public_key", "not_a_key", "not_found"
    std::optional<std::string> algo;
    std::optional<std::string> comment;
    bool encrypted = false;
    std::optional<PrivateKeyCandidate> suggestedPrivateKey;
    std::vector<PrivateKeyCandidate> siblingPrivateKeys;
};
BOOST_DESCRIBE_STRUCT(KeyFileInspection, (),
                      (path, kind, algo, comment, encrypted, suggestedPrivateKey, siblingPrivateKeys))

}  // namespace quorv::sshkey
