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
#include "projectfs/project_files.hpp"

namespace quorv::ansible {

using projectfs::check_project_name;
using projectfs::io_error_text;
using projectfs::project_file_path;
using projectfs::project_folder;
using projectfs::write_new_file;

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

}  // namespace quorv::ansible
