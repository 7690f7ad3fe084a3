// The files of an Ansible project folder as the page's editor sees them. A file name is relative
// to the project folder: an absolute name, a ".." component, or a name that reaches outside the
// folder through a symbolic link is refused before anything is touched. A write goes to a
// temporary file beside the target that is then renamed over it, so a failed write leaves the
// earlier file whole. System failures read "<the system's text> (os error <n>)".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

namespace quorv::ansible {

// "<message> (os error <n>)".
std::string io_error_text(const std::error_code& ec);

// The project folder of a stored `path` ("." for the empty path).
std::filesystem::path project_folder(const std::string& project_dir);

// The path of `filename` inside the project folder, or why it may not be used (a short sentence).
Result<std::filesystem::path> project_file_path(const std::string& project_dir, std::string_view filename);

// Whether the name ends in one of the editor's eight extensions (yml, yaml, json, ini, cfg, txt,
// j2, md; lower case, after the last dot, a leading dot alone giving none).
bool is_editable_name(std::string_view name);

// The editable files directly in the folder (no folders, no symbolic links, names that are UTF-8),
// in byte order; empty when the folder is missing or cannot be listed.
std::vector<std::string> list_editable_files(const std::string& project_dir);

// The whole file as UTF-8 text; failures are the system's text (or the refusal of the name).
Result<std::string> read_project_text(const std::string& project_dir, std::string_view filename);

// Replaces or creates the file with `content` through a temporary file; no folder is made.
Status write_project_text(const std::string& project_dir, std::string_view filename,
                          std::string_view content);

// Creates the file `path` with `content`; fails when anything of that name exists (a link too).
Status write_new_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

}  // namespace quorv::ansible
