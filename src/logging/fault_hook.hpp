// The fault hook: uncaught exceptions, std::terminate, fatal signals and fatal() stops are
// written as one ERROR record (target "quorv_lib", "Panic on thread {}: {}") before the
// process ends the way it would have without the hook.
#pragma once

#include <source_location>
#include <string_view>

namespace quorv::logging {

// Installs the hook once per process: a terminate handler that chains to the previous one, and
// handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that restore the previous
// disposition and raise the signal again. The signal handlers are async-signal-safe: they
// write the record with write(2) to the descriptors of the outputs installed at that moment
// (install logging first; a later call takes the outputs again), from text prepared here, on
// the thread's alternate stack. Also prepares the calling thread (prepare_thread_for_faults).
void install_fault_hook();

// Gives the calling thread an alternate signal stack for as long as it runs (once per thread),
// so that a stack overflow is still recorded. Every thread the process starts calls this first.
void prepare_thread_for_faults();

// The caller's column, for fatal()'s default argument: GCC 12 has std::source_location but no
// __builtin_COLUMN, clang 14 the builtin but no std::source_location with GCC 12's library.
#if defined(__clang__)
#define QUORV_CALLER_COLUMN __builtin_COLUMN()
#else
#define QUORV_CALLER_COLUMN std::source_location::current().column()
#endif

// Stops the process: the message and the caller's file, line and column are recorded through the
// fault hook (when it is installed), printed to standard error, and the process aborts.
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE(), unsigned column = QUORV_CALLER_COLUMN);

}  // namespace quorv::logging
