// The process entry of the back end: start-up in order (data directory, logging, fault hook,
// TLS defaults, process hardening), then the desktop shell until the application ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace quorv::app {

struct StartOptions {
    bool headless = false;
    std::vector<std::string> args;
    // One instance per user and data folder (off only for tools that run beside the application).
    bool single_instance = true;
    // The operating-system services (key store, security keys); default: this system's own.
    // Test launchers hand in stand-ins here.
    std::function<platform::Services()> services;
};

StartOptions parse_arguments(int argc, char** argv);

// Runs the application; returns the process exit code.
int run(const StartOptions& options);

}  // namespace quorv::app
