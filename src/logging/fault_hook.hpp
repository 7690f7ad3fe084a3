// The fault hook: uncaught exceptions, std::terminate, fatal signals and fatal() stops are
// written as one ERROR record (target "quorv_lib", "Panic on thread {}: {}") before the
// process ends the way it would have without the hook.
#pragma once

#include <source_location>
#include <string_view>

namespace quorv::logging {

// Installs the hook once per process (later calls do nothing): a terminate handler that chains
// to the previous one, and handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// restore the previous disposition and raise the signal again.
void install_fault_hook();

// Stops the process: the message and its location are recorded through the fault hook (when it
// is installed), printed to standard error, and the process aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace quorv::logging
