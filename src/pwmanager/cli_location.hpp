// Finding the passbolt program and vetting it before it is started: name and location rules,
// existence, and that nobody but the user or root can replace the file or its folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::pwmanager {

// The hint appended to the "not found" messages.
std::string_view install_hint();

// The configured path when it is not blank (vetted), else the first "passbolt" on PATH (vetted).
// Every message begins with "Passbolt: ".
Result<std::filesystem::path> locate_passbolt_cli(const std::optional<std::string>& configured);
// Vets `path` and answers it unchanged (not its resolved form).
Result<std::filesystem::path> verify_passbolt_cli(const std::filesystem::path& path);

}  // namespace quorv::pwmanager
