/*
 * Reads a project's installed roles and collections from its folder tree and a vault file's stored
 * text from disk. Both listings share one helper that returns the folders of a single level, so
 * collections need it twice, once for namespaces and once inside each. An unreadable level adds
 * nothing and raises no error, whereas reading a vault file reports each failure.
 */
#include "ansible/galaxy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ansible/files.hpp"
#include "text/utf8.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

// The names of the real folders directly in `dir` (symbolic links are not followed); empty when it
// cannot be listed.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    // An error midway returns the folders found up to then.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || !fs::is_directory(status)) continue;
        names.push_back(it->path().filename().native());
    }
    return names;
}

void sort_by_name(std::vector<GalaxyItem>& items) {
    // Lossy decoding can make two different folder names equal; a stable sort keeps such ties in
    // listing order.
    std::stable_sort(items.begin(), items.end(),
                     [](const GalaxyItem& a, const GalaxyItem& b) { return a.name < b.name; });
}

}  // namespace

std::vector<GalaxyItem> list_roles(const std::string& project_dir) {
    std::vector<GalaxyItem> items;
    for (std::string& name : folder_names(project_folder(project_dir) / "roles"))
        if (text::is_valid_utf8(name)) items.push_back(GalaxyItem{std::move(name), std::nullopt});
    sort_by_name(items);
    return items;
}

std::vector<GalaxyItem> list_collections(const std::string& project_dir) {
    std::vector<GalaxyItem> items;
    const fs::path root = project_folder(project_dir) / "collections" / "ansible_collections";
    // The folder community/general becomes "community.general"; a namespace without subfolders
    // adds no item.
    for (const std::string& space : folder_names(root))
        for (const std::string& collection : folder_names(root / space))
            items.push_back(GalaxyItem{
                text::decode_utf8_lossy(space) + "." + text::decode_utf8_lossy(collection), std::nullopt});
    sort_by_name(items);
    return items;
}

Result<std::string> read_vault_file(const std::string& project_dir, std::string_view vault_file) {
    Result<fs::path> path = project_file_path(project_dir, vault_file);
    // The name is checked before stat, so a refused name never reaches the file system query
    // below.
    if (!path) return make_error(Errc::refused, std::string(kVaultReadFailed) + path.error().message);
    struct stat st {};
    // Asked ahead of the read so that a missing file gets not_found and its own sentence instead
    // of an io error with the prefix.
    if (::stat(path->c_str(), &st) != 0) return make_error(Errc::not_found, "File not found");
    Result<std::string> text = read_project_text(project_dir, vault_file);
    if (!text) return make_error(Errc::io, std::string(kVaultReadFailed) + text.error().message);
    return text;
}

}  // namespace quorv::ansible
