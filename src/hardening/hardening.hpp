// Keeps other programs of the same user out of this process: no reading or writing of its
// memory (ptrace, /proc/<pid>/mem) and no core dumps.
#pragma once

#include "core/result.hpp"

namespace quorv::hardening {

// Marks the process as not dumpable. Fails with "prctl: <reason>".
Status restrict_process_access();

// Calls restrict_process_access and logs the outcome (target "quorv_lib::hardening"): INFO on
// success, WARN with the reason on failure. Start-up goes on either way; the result is returned
// for callers that want it.
Status protect_process_memory();

}  // namespace quorv::hardening
