/*
 * Lists, reads and writes a project's configuration files. Reading and writing first turn the
 * given name into a path through project_file_path and go to the disk only when that succeeds. A
 * rejected name is reported as Errc::refused and a failed operation as Errc::io, so callers can
 * tell them apart.
 */
#include "tofu/project/files.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace quorv::tofu {

namespace fs = std::filesystem;

namespace {

bool has_config_suffix(std::string_view name) {
    // Only the end counts, and case matters: "main.tf.json" and "MAIN.TF" are left out.
    return name.ends_with(".tf") || name.ends_with(".tfvars") || name.ends_with(".tofu");
}

}  // namespace

Result<std::vector<std::string>> list_config_files(const std::string& project_dir) {
    const fs::path dir = projectfs::project_folder(project_dir);
    std::error_code ec;
    (void)fs::status(dir, ec);
    // A folder whose status cannot be had lists as empty; one that is found but cannot be opened
    // is an error.
    if (ec) return std::vector<std::string>{};
    fs::directory_iterator it(dir, ec);
    if (ec) return make_error(Errc::io, "Failed to read directory: " + io_error_text(ec));
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = text::decode_utf8_lossy(it->path().filename().native());
        if (has_config_suffix(name)) names.push_back(std::move(name));
    }
    // Directory iteration has no promised order, so sorting keeps the list the same from call to
    // call.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_project_file(const std::string& project_dir, std::string_view filename) {
    const std::string context = "Failed to read " + std::string(filename) + ": ";
    Result<fs::path> path = project_file_path(project_dir, filename);
    if (!path) return make_error(Errc::refused, context + path.error().message);
    Result<std::string> content = projectfs::read_utf8_file(*path);
    if (!content) return make_error(Errc::io, context + content.error().message);
    return content;
}

Status check_project_file_name(const std::string& project_dir, std::string_view filename) {
    // The same path check as in write_project_file, so a name can be tested before any content is
    // ready.
    Result<fs::path> path = project_file_path(project_dir, filename);
    if (!path)
        return make_error(Errc::refused,
                          "Failed to write " + std::string(filename) + ": " + path.error().message);
    return ok_status();
}

Status write_project_file(const std::string& project_dir, std::string_view filename,
                          std::string_view content) {
    const std::string context = "Failed to write " + std::string(filename) + ": ";
    // The path is worked out again on each write; no earlier call to check_project_file_name is
    // relied on.
    Result<fs::path> path = project_file_path(project_dir, filename);
    if (!path) return make_error(Errc::refused, context + path.error().message);
    Status written = projectfs::replace_file(*path, content);
    if (!written) return make_error(Errc::io, context + written.error().message);
    return ok_status();
}

}  // namespace quorv::tofu
