// Where the application keeps its data on this machine.
#pragma once

#include <filesystem>

namespace quorv {

// The application identifier that names the data directory.
inline constexpr const char* kAppIdentifier = "com.quorv.app";

// The data directory: $XDG_DATA_HOME (default $HOME/.local/share) joined with "com.quorv.app";
// "./com.quorv.app" when no absolute base folder can be found. Never fails and never creates
// the folder.
std::filesystem::path app_data_dir();

}  // namespace quorv
