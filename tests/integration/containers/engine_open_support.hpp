// Shared pieces of the engine opening tests: a folder of stand-in engine command lines, a small
// Unix-socket server that gives one fixed answer to every request (and records the request lines),
// and a runtime to open engines on.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/engine_detect.hpp"
#include "runtime/runtime.hpp"

namespace quorv::containers_test {

// A folder that anybody may read and run from, holding shell scripts by name; removed when dropped.
class ScriptFolder {
  public:
    ScriptFolder();
    ~ScriptFolder();
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    // Writes `name` as "#!/bin/sh" followed by `body`, executable by everybody.
    void write(const std::string& name, const std::string& body) const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Answers every request on every connection with `status` and `body` (keeping connections open),
// on a socket in its own folder; records each request line.
class CannedEngine {
  public:
    CannedEngine(unsigned status, std::string content_type, std::string body);
    ~CannedEngine();
    CannedEngine(const CannedEngine&) = delete;
    CannedEngine& operator=(const CannedEngine&) = delete;

    std::string socket_path() const { return (folder_ / "engine.sock").string(); }
    std::vector<std::string> request_lines() const;

  private:
    void serve(int fd);

    std::filesystem::path folder_;
    std::string answer_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Sets PATH for the commands the tests run on this machine: `first`, then the system folders.
void set_path(const std::filesystem::path& first);

// open_container_engine on a runtime of its own, waited for.
Result<container::ConnectedEngine> open_engine(runtime::Runtime& rt, container::HostTarget target,
                                               container::Engine engine);

// GET of `target` under the engine's version; the status and the whole body.
struct Got {
    unsigned status = 0;
    std::string body;
};
Result<Got> get(runtime::Runtime& rt, const container::EngineClient& client, const std::string& target);

}  // namespace quorv::containers_test
