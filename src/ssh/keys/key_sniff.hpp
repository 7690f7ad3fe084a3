// A first look at a private-key file: what kind of file it is and whether its key is
// passphrase-protected. It decides only the wording of a failed key load; loading the key is
// the SSH library's work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::keys {

enum class KeyFileKind { private_key, public_key, not_a_key, not_found };

// Whether a key file is passphrase-protected; unknown when it cannot be told.
enum class Encrypted { no, yes, unknown };

struct KeyTextSniff {
    KeyFileKind kind = KeyFileKind::not_a_key;
    std::optional<std::string> algo;     // "ed25519", "rsa", ...
    std::optional<std::string> comment;  // of a public-key line
    bool encrypted = false;              // only ever true for a private key
};

// Looks at a key text (the start of a file).
KeyTextSniff sniff_private_key_format(std::string_view text);

struct PrivateKeyCandidate {
    std::filesystem::path path;
    std::string file_name;
    std::optional<std::string> algo;
};

struct KeyFileInspection {
    KeyFileKind kind = KeyFileKind::not_found;
    std::optional<std::string> algo;
    std::optional<std::string> comment;
    bool encrypted = false;
    // For "x.pub": the private key "x" beside it.
    std::optional<PrivateKeyCandidate> suggestion;
    // Other private keys in the same folder, by file name.
    std::vector<PrivateKeyCandidate> siblings;
};

// Classifies the file at `path` (a leading "~" already expanded by the caller).
KeyFileInspection inspect_key_file(const std::filesystem::path& path);

// Whether the key file at `path` is passphrase-protected.
Encrypted key_file_encryption_state(const std::filesystem::path& path);

// "~", "~/x": the home folder; anything else unchanged (trimmed).
std::filesystem::path expand_tilde(std::string_view text);

}  // namespace quorv::ssh::keys
