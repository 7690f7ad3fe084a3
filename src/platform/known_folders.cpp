/*
 * Finds the user's folders by trying sources in order: the environment, the user-dirs.dirs file,
 * then a default under the home folder. The first source that answers wins, and nothing is
 * created. Only the default is checked for existence, so a configured folder may be missing.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quorv::platform {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so the next source is tried.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// The value of `name` (XDG_DOCUMENTS_DIR, ...) in user-dirs.dirs ("$HOME/Documents" form).
std::optional<std::filesystem::path> from_user_dirs(const std::filesystem::path& home,
                                                    std::string_view name) {
    auto config = env("XDG_CONFIG_HOME");
    std::filesystem::path file =
        (config ? std::filesystem::path(*config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(file);
    const std::string key = std::string(name) + "=\"";
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key) || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // relative_path() drops the leading slash; joining "/Docs" as it stands would discard
        // `home`.
        if (value.starts_with("$HOME")) return home / std::filesystem::path(value.substr(5)).relative_path();
        if (value.starts_with("/")) return std::filesystem::path(value);
    }
    return std::nullopt;
}

// A folder of the XDG user dirs: $`name`, else its line in user-dirs.dirs, else ~/`fallback` when
// that exists.
std::optional<std::filesystem::path> user_dir(const char* name, const char* fallback) {
    if (auto dir = env(name)) return std::filesystem::path(*dir);
    auto home = env("HOME");
    if (!home) return std::nullopt;
    if (auto dir = from_user_dirs(*home, name)) return dir;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(*home) / fallback;
    // With the error code, an unreadable folder counts as absent instead of throwing.
    if (std::filesystem::is_directory(folder, ec)) return folder;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> documents_dir() {
    return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<std::filesystem::path> downloads_dir() {
    if (auto dir = user_dir("XDG_DOWNLOAD_DIR", "Downloads")) return dir;
    if (auto home = env("HOME")) return std::filesystem::path(*home);
    return std::nullopt;
}

std::filesystem::path session_log_folder(const std::filesystem::path& data_dir) {
    if (auto docs = documents_dir()) return *docs / "Quorv Logs";
    return data_dir / "logs";
}

}  // namespace quorv::platform
