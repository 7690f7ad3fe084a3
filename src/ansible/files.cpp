/*
 * Lists, reads and writes the text files of a project folder for an editor. Reading and writing
 * first turn the name into a checked path and stop there if it is refused; the listing looks at
 * the top level only and skips what it cannot use.
 */
#include "ansible/files.hpp"

#include <algorithm>
#include <array>

#include "text/utf8.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kEditable = {"yml", "yaml", "json", "ini",
                                                       "cfg", "txt",  "j2",   "md"};

}  // namespace

bool is_editable_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".yml" has its only dot at 0 and is refused; "notes." gives an empty extension, which
    // matches nothing, and "site.YML" fails on case.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::find(kEditable.begin(), kEditable.end(), extension) != kEditable.end();
}

std::vector<std::string> list_editable_files(const std::string& project_dir) {
    const fs::path dir = project_folder(project_dir);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    // A step that fails ends the listing but keeps the names gathered so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // Looks at the entry itself, so a link to a regular file is still seen as a link.
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
        std::string name = it->path().filename().native();
        if (!text::is_valid_utf8(name) || !is_editable_name(name)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_project_text(const std::string& project_dir, std::string_view filename) {
    QUORV_TRY(fs::path path, project_file_path(project_dir, filename));
    return projectfs::read_utf8_file(path);
}

Status write_project_text(const std::string& project_dir, std::string_view filename,
                          std::string_view content) {
    QUORV_TRY(fs::path path, project_file_path(project_dir, filename));
    return projectfs::replace_file(path, content);
}

}  // namespace quorv::ansible
