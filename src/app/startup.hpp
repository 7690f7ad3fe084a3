// The process entry of the back end: start-up in order (data directory, logging, fault hook,
// TLS defaults, process hardening), then the application until it is asked to end.
#pragma once

namespace quorv::app {

struct StartOptions {
    bool headless = false;
};

StartOptions parse_arguments(int argc, char** argv);

// Runs the application; returns the process exit code.
int run(const StartOptions& options);

}  // namespace quorv::app
