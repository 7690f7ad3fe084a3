// The start-up task that setup starts last and nobody waits for: it makes sure the shell's own
// application-data folder exists, then hands over to the plug-in loading step.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace quorv::app {

// Loads the enabled plug-ins of the plug-ins folder once the folder step succeeded. The plug-in
// subsystem supplies it, bound to its plug-in manager, the vault manager and the application
// handle; this build has no plug-in manager yet, so the step is left empty and nothing about
// plug-ins is logged.
using PluginLoadingStep = std::function<boost::asio::awaitable<void>()>;

struct StartupTask {
    // The shell's application-data folder, or the reason it cannot be given.
    std::function<Result<std::filesystem::path>()> shell_data_dir;
    PluginLoadingStep load_plugins;
};

// The data-home folder of `data_dir` (the folder holding "com.quorv.app") joined with the shell's
// identifier "com.quorv.desktop".
std::filesystem::path shell_data_dir_beside(const std::filesystem::path& data_dir);

// Creates the shell's folder with its parents ("App data directory ready: {}"; a failure is a
// warning and ends the task), then runs the plug-in loading step when there is one.
boost::asio::awaitable<void> run_startup_task(StartupTask task);

}  // namespace quorv::app
