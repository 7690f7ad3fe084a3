// The container file source (src/container/file_follow.cpp) as the fuzz build compiles it, with
// the problem report's source that gives it the last lines of a file: clang 14 cannot emit UBSan's
// function-type check together with the fuzzer's coverage for a coroutine ("Cannot represent a
// difference across sections"), so that one check is off for these files alone; and the running
// version the CMake build gives the report is not known here, so a fixed one stands in. The
// message the target makes is the file's own.
#ifndef QUORV_VERSION
#define QUORV_VERSION "0.0.0"
#endif
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "container/file_follow.cpp"
#include "report/report.cpp"
#pragma clang attribute pop
