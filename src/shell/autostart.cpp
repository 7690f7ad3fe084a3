#include "shell/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/atomic_file.hpp"

namespace quorv::shell {

namespace {

// Quotes an Exec argument as the desktop entry specification asks.
std::string quote_exec(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::filesystem::path autostart_entry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return base / "autostart" / "quorv.desktop";
}

Status enable_autostart(const std::filesystem::path& executable) {
    auto path = autostart_entry_path();
    if (path.empty()) return make_error("Start at login cannot be set up: no home folder is known.");
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error("Start at login cannot be set up: " + ec.message() + ".");
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Version=1.0\n"
          << "Name=Quorv\n"
          << "Comment=Cross-platform SSH & Remote Management Tool\n"
          << "Exec=" << quote_exec(executable.string()) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    return write_file_atomic(path, entry.str(), ".tmp", 0644);
}

Status disable_autostart() {
    auto path = autostart_entry_path();
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return make_error("Start at login cannot be turned off: " + ec.message() + ".");
    return {};
}

bool autostart_enabled() {
    auto path = autostart_entry_path();
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace quorv::shell
