// The user's default private key files and the texts of security-key provider failures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::sshconf {

// The names OpenSSH tries in ~/.ssh when no IdentityFile applies, in order.
std::span<const std::string_view> default_key_file_names();

// For each name in order, `home`/.ssh/name when it is a file (links followed; folders, missing and
// unreadable paths are passed over).
std::vector<std::filesystem::path> find_default_key_files(std::span<const std::string_view> names,
                                                          const std::filesystem::path& home);

// The sentence for an error code of a security-key provider library: -4 "device not found",
// -2 a feature not supported, -3 none (the caller asks for the PIN), any other code a failure with
// its number.
std::optional<std::string> sk_provider_error_text(std::string_view provider, std::int32_t code);

}  // namespace quorv::ssh::sshconf
