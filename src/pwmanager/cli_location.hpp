// Finding the passbolt program and vetting it before it is started: name and location rules,
// existence, and that nobody but the user or root can replace the file or its folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::pwmanager {

// True when, after leading white space, the first two characters are each "/" or "\\".
bool is_network_path(std::string_view path) noexcept;

// The name and location rules of the program path (absolute, not on a network share, a file named
// passbolt or passbolt.exe in any letter case). Messages begin with "Passbolt: ".
Status check_cli_program(const std::filesystem::path& path);

// The hint appended to the "not found" messages.
std::string_view install_hint();

// The configured path when it is not blank (vetted), else the first "passbolt" on PATH (vetted).
// Every message begins with "Passbolt: ".
Result<std::filesystem::path> locate_passbolt_cli(const std::optional<std::string>& configured);
// The same search with PATH and the current folder given (tests).
Result<std::filesystem::path> locate_passbolt_cli_in(const std::optional<std::string>& configured,
                                                     const std::optional<std::string>& search_path,
                                                     const std::filesystem::path& current_folder);
// Vets `path` and answers it unchanged (not its resolved form).
Result<std::filesystem::path> verify_passbolt_cli(const std::filesystem::path& path);

}  // namespace quorv::pwmanager
