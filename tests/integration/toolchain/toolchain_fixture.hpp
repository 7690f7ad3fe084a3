// Shared pieces of the toolchain tests: a test folder with its own bin folder and HOME, fake
// programs written into it, and a runtime to run the toolchain's coroutines on.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "records/event.hpp"
#include "runtime/runtime.hpp"
#include "toolchain/status.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain::testing {

class ToolFolder {
  public:
    ToolFolder();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path bin() const { return root() / "bin"; }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path data() const { return root() / "data"; }
    // An executable shell script `name` in bin() (or in `folder`).
    std::filesystem::path fake(const std::string& name, const std::string& body) const;
    std::filesystem::path fake_in(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& body) const;
    // A link `name` in bin() to a real program.
    void link(const std::string& name, const std::filesystem::path& real) const;
    // PATH=bin() (and `more`), HOME=home().
    process::Environment environment(const std::string& more = {}) const;

  private:
    testpeers::TempDir dir_{"quorvtool"};
};

// The events a sink was given, in order.
class EventLog {
  public:
    records::EventSink sink();
    std::vector<InstallProgress> events() const;
    // The event names seen, each once.
    std::vector<std::string> names() const;

  private:
    mutable std::mutex mutex_;
    std::vector<InstallProgress> events_;
    std::vector<std::string> names_;
};

std::string read(const std::filesystem::path& path);

}  // namespace quorv::toolchain::testing
