/*
 * Prepares the process around the shell: its folders, its PATH and its open-file limit. None of
 * these steps returns a status, so a start goes on when one of them fails.
 */
#include "shell/setup.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/paths.hpp"
#include "dragout/staging.hpp"
#include "logging/log.hpp"

namespace quorv::shell {

namespace {
constexpr std::string_view kTarget = "quorv_lib";
}

void remove_drag_staging_folder(const std::filesystem::path& temp_dir) {
    dragout::remove_staging_folder(temp_dir);
}

void raise_open_file_limit() {
    rlimit limit{};
    // Also leaves when the soft limit already equals the hard one; raising it up to the hard limit
    // needs no privilege.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        QLOG_WARN(kTarget, "The open-file limit stays at {}: {}", before, std::strerror(errno));
    }
}

void prepare_data_dir(const std::filesystem::path& data_dir) {
    (void)make_private_dir(data_dir);
    QLOG_INFO(kTarget, "App data dir: {}", debug_quoted(data_dir));
}

std::string path_with_tools_first(const std::filesystem::path& tools, std::string_view old_path) {
    std::string out = tools.string();
    while (!old_path.empty()) {
        auto colon = old_path.find(':');
        auto element = old_path.substr(0, colon);
        old_path = colon == std::string_view::npos ? std::string_view{} : old_path.substr(colon + 1);
        // An empty PATH element stands for the current directory, so copying it would let programs
        // be found wherever the process happens to run. With tools "/d/tools", "/usr/bin::/bin"
        // becomes "/d/tools:/usr/bin:/bin".
        if (element.empty()) continue;
        out.push_back(':');
        out.append(element);
    }
    return out;
}

void put_tools_first_on_path(const std::filesystem::path& data_dir) {
    const auto tools = data_dir / "tools";
    (void)make_private_dir(tools);
    const char* old = std::getenv("PATH");
    // getenv gives null when PATH is unset; the value is then the tools folder alone.
    const std::string value = path_with_tools_first(tools, old != nullptr ? old : "");
    ::setenv("PATH", value.c_str(), 1);
    QLOG_INFO(kTarget, "Tools directory added to PATH: {}", debug_quoted(tools));
}

std::string debug_quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace quorv::shell
