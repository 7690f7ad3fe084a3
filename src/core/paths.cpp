#include "core/paths.hpp"

#include <cstdlib>
#include <optional>

namespace quorv {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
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

}  // namespace quorv
