/*
 * Works out the data folder from the environment and creates folders private to their owner.
 * Finding the path touches no folder; of the two creating functions, one resets the mode of an
 * existing folder and the other leaves it.
 */
#include "core/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quorv {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An unset, empty or relative value counts as absent, so the caller moves on to its next
    // choice.
    if (!value || !*value) return std::nullopt;
    std::filesystem::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> data_home() {
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
    if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace

std::filesystem::path app_data_dir() {
    if (auto base = data_home()) return *base / kAppIdentifier;
    return std::filesystem::path(".") / kAppIdentifier;
}

std::error_code make_private_dir(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return ec;
}

std::error_code create_private_dirs(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> missing;
    // Walks up to the nearest existing ancestor: with only /x present, /x/a/b collects /x/a/b and
    // /x/a, which are then created in reverse.
    for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
        if (fs::exists(at, ec)) break;
        if (ec) return ec;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may create the folder in between; the check
        // after the loop refuses a non-folder at dir.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    if (!fs::is_directory(dir, ec) && !ec) return std::make_error_code(std::errc::not_a_directory);
    return ec;
}

}  // namespace quorv
