// The environment the toolchain looks programs up in and starts its children with: one copy of
// the process's environment, taken at its first use (after start-up has set PATH), behind a lock. Putting a
// folder on PATH changes this copy only (the process's own environment is never set while threads run), and
// every later lookup and child of the toolchain sees it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child.hpp"
#include "process/environment.hpp"

namespace quorv::toolchain {

class ToolEnvironment {
  public:
    // The process's environment as it is at the first use.
    ToolEnvironment() = default;
    explicit ToolEnvironment(process::Environment env) : env_(std::move(env)) {}

    // Replaces the whole environment (a test's own PATH and HOME).
    void reset(process::Environment env);

    // The whole environment, for a child.
    process::Environment snapshot() const;
    std::string path() const;
    // The home folder (HOME), when set and not empty.
    std::optional<std::filesystem::path> home() const;

    // The executable `name` on PATH, or nullopt.
    std::optional<std::filesystem::path> find(std::string_view name) const;
    // Puts the folders that exist and are not yet entries of PATH (compared whole) in front of
    // PATH, in order, each once. Whether PATH changed.
    bool prepend_to_path(const std::vector<std::filesystem::path>& folders);

    // A child of `program` with `args` and this environment.
    process::ChildSpec child(std::string program, std::vector<std::string> args) const;

  private:
    // The copy, taken now when this is its first use; the caller holds the lock.
    const process::Environment& env() const;

    mutable std::mutex mutex_;
    mutable std::optional<process::Environment> env_;
};

}  // namespace quorv::toolchain
