// The records of the toolchain: the state of one external tool, and the progress of an install as
// the page receives it.
#pragma once

#include <optional>
#include <string>

#include "records/traits.hpp"

namespace quorv::toolchain {

// What a tool check found. Every key is always written; absent texts as null.
struct ToolInstallStatus {
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
    std::optional<std::string> warning;
    // The tool cannot serve from this computer itself (never on Linux).
    bool localUnsupported = false;
    // The tool is used inside WSL (never on Linux).
    bool wsl = false;
    bool operator==(const ToolInstallStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolInstallStatus, (), (installed, version, path, warning, localUnsupported, wsl))

// One line of an install, or its one closing event (`done` true, `success` its outcome).
struct InstallProgress {
    std::string tool;
    std::string message;
    bool done = false;
    bool success = false;
    bool operator==(const InstallProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(InstallProgress, (), (tool, message, done, success))

}  // namespace quorv::toolchain
