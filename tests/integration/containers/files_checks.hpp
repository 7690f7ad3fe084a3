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

// The dispatcher over an application state with the Containers switch on, the engine it opens,
// and a client of the engine's socket to make containers with.
class FilesBench {
  public:
    explicit FilesBench(const std::filesystem::path& socket);
    ~FilesBench();
    FilesBench(const FilesBench&) = delete;
    FilesBench& operator=(const FilesBench&) = delete;

    // Opens the engine and registers it; empty when that worked, else why not. Podman is found by
    // a stand-in command that only says where the socket is; Docker by DOCKER_HOST and the
    // machine's docker command. With a remote `target` (whose connection runs on the shell's
    // runtime) the engine is opened over SSH, and the commands there find their own stand-in.
    std::string open(container::Engine engine, container::HostTarget target = {});

    test::TempHome home;
    ScriptFolder bin;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<test::TestShell> shell;
    std::unique_ptr<LogsEngine> engine;

  private:
    std::filesystem::path socket_;
};

void check_log_files_listing(FilesBench& bench);
void check_read_once(FilesBench& bench);
void check_follow_until_stop(FilesBench& bench);

}  // namespace quorv::containers_test
