/*
 * Creates the shell's folder and awaits the plug-in step only when that worked. The coroutine
 * returns nothing, so each failure shows only as a logged warning.
 */
#include "app/startup_task.hpp"

#include <system_error>

#include "logging/log.hpp"

namespace quorv::app {

namespace {
constexpr std::string_view kTarget = "quorv_lib";
constexpr std::string_view kShellIdentifier = "com.quorv.desktop";
}  // namespace

std::filesystem::path shell_data_dir_beside(const std::filesystem::path& data_dir) {
    // "/data/com.quorv.app" gives "/data/com.quorv.desktop"; with a trailing slash parent_path()
    // would strip only the slash and nest the new folder inside the old one.
    return data_dir.parent_path() / kShellIdentifier;
}

boost::asio::awaitable<void> run_startup_task(StartupTask task) {
    if (!task.shell_data_dir) co_return;
    auto dir = task.shell_data_dir();
    if (!dir) {
        QLOG_WARN(kTarget, "Failed to get app data dir: {}", dir.message());
        co_return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
        QLOG_WARN(kTarget, "Failed to create app data dir: {}", ec.message());
        co_return;
    }
    QLOG_INFO(kTarget, "App data directory ready: {}", dir->string());
    if (task.load_plugins) co_await task.load_plugins();
}

}  // namespace quorv::app
