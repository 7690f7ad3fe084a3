// The installed themes: one file "<id>.json" per theme in the "themes" folder of the data
// directory. The folder is the whole store; nothing records which theme is in use.
#pragma once

#include <boost/json/value.hpp>

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::theme {

// <data_dir>/themes
std::filesystem::path themes_dir(const std::filesystem::path& data_dir);

// Every valid theme document among the folder's ".json" files, in directory order. Never fails:
// a missing folder is an empty list; malformed and invalid files are skipped with a warning.
std::vector<boost::json::value> list_installed_themes(const std::filesystem::path& data_dir);

// Removes the file of `id`; an id without a file is a success.
Status uninstall_theme(const std::filesystem::path& data_dir, std::string_view id);

// Writes `bytes` unchanged as the theme file of `id` (creating the folder), through a temporary
// file in the same folder that replaces the old file by rename.
Status write_theme_file(const std::filesystem::path& data_dir, std::string_view id, std::string_view bytes);

}  // namespace quorv::theme
