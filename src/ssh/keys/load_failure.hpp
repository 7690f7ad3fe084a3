// The sentence shown when the private key of a public-key login cannot be loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ssh/keys/key_sniff.hpp"

namespace quorv::ssh::keys {

struct KeyLoadFailure {
    std::optional<std::string> key_file_path;  // absent for a key from the vault
    std::string name;                          // "the imported key", or the expanded path
    bool passphrase_given = false;
    Encrypted encrypted = Encrypted::unknown;
    std::string error;  // the loader's own text
};

std::string describe_key_load_failure(const KeyLoadFailure& failure);

// The name a key is shown by: "the imported key" for a vault key, else the file's path trimmed, with
// a leading "~" (alone, or before "/" or "\\") replaced by `home`; "~user" is left as it is.
std::string key_source_name(const std::optional<std::string>& key_file_path,
                            const std::filesystem::path& home);
// The same with the user's home folder ($HOME).
std::string key_source_name(const std::optional<std::string>& key_file_path);

}  // namespace quorv::ssh::keys
