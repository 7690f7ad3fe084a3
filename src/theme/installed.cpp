#include "theme/installed.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "core/atomic_file.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "theme/document.hpp"

namespace quorv::theme {

namespace {

constexpr const char* kLog = "quorv_lib::theme";

// A path as the log shows it: in double quotes, with backslashes and quotes escaped.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A theme file's bytes; none for anything but a regular file, or one longer than a theme can be
// (read at most one byte past the cap, so a huge file never fills memory).
std::optional<std::string> read_theme_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(kMaxThemeBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxThemeBytes) {
        QLOG_WARN(kLog, "Skipping theme {}: longer than {} bytes", quoted(path), kMaxThemeBytes);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::filesystem::path themes_dir(const std::filesystem::path& data_dir) {
    return data_dir / "themes";
}

std::vector<boost::json::value> list_installed_themes(const std::filesystem::path& data_dir) {
    std::vector<boost::json::value> themes;
    std::error_code ec;
    std::filesystem::directory_iterator it(themes_dir(data_dir), ec);
    if (ec) return themes;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path path = it->path();
        if (path.extension() != ".json") continue;
        auto bytes = read_theme_file(path);
        if (!bytes) continue;
        auto parsed = records::from_json<boost::json::value>(*bytes);
        if (!parsed) {
            QLOG_WARN(kLog, "Skipping unreadable theme {}", quoted(path));
            continue;
        }
        if (auto valid = validate_theme(*parsed); !valid) {
            QLOG_WARN(kLog, "Skipping invalid theme {}: {}", quoted(path), valid.message());
            continue;
        }
        themes.push_back(std::move(parsed).value());
    }
    return themes;
}

Status uninstall_theme(const std::filesystem::path& data_dir, std::string_view id) {
    if (!is_valid_theme_id(id)) return invalid_theme_id(id);
    const auto path = themes_dir(data_dir) / (std::string(id) + ".json");
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0) return ok_status();  // nothing there
    if (::unlink(path.c_str()) != 0)
        return make_error(std::string("Cannot remove theme: ") + std::strerror(errno));
    return ok_status();
}

Status write_theme_file(const std::filesystem::path& data_dir, std::string_view id, std::string_view bytes) {
    const auto dir = themes_dir(data_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return make_error("Cannot create themes dir: " + ec.message());
    auto written = write_file_atomic(dir / (std::string(id) + ".json"), bytes, ".part", 0644);
    if (!written) return make_error("Cannot write theme: " + written.message());
    return ok_status();
}

}  // namespace quorv::theme
