// Files inside containers of a real engine: the engine opened here and put in the application
// state's registry, ctr_log_files through the dispatcher (a running container, a stopped one, an
// unknown key, the switch off), files read once out of the engine's archive answers (a link, a
// missing file, a folder) and a file followed with tail -F while the container appends to it,
// until it stops. Each engine's test program runs these checks against its own engine.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "container/engine_detect.hpp"
#include "engine_open_support.hpp"
#include "logs_checks.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv::containers_test {

// The dispatcher over an application state holding one opened engine, with the Containers switch
// on, and a client of the engine's socket to make containers with.
class FilesBench {
  public:
    // Podman is found by a stand-in command that only says where `socket` is; Docker by
    // DOCKER_HOST and the machine's docker command.
    FilesBench(container::Engine engine, const std::filesystem::path& socket);
    ~FilesBench();
    FilesBench(const FilesBench&) = delete;
    FilesBench& operator=(const FilesBench&) = delete;

    // Empty when the engine was opened and registered, else why not.
    const std::string& failure() const { return failure_; }

    test::TempHome home;
    ScriptFolder bin;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<test::TestShell> shell;
    std::unique_ptr<LogsEngine> engine;

  private:
    std::string failure_;
};

void check_log_files_listing(FilesBench& bench);
void check_read_once(FilesBench& bench);
void check_follow_until_stop(FilesBench& bench);

}  // namespace quorv::containers_test
