// The container engine's request sources as the fuzz build compiles them (src/container/
// engine_api.cpp and compose_projects.cpp, with the HTTP/1.1 client and the
// deadline they send through): clang 14 cannot emit UBSan's function-type check together with the
// fuzzer's coverage for a coroutine ("Cannot represent a difference across sections"), so that
// one check is off for these files alone. The readers the target calls are the files' own.
// (Functions of the common headers, defined before, keep the check: the attribute is not for them.)
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "container/compose_projects.cpp"
#include "container/engine_api.cpp"
#include "net/http1_client.cpp"
#include "runtime/deadline.cpp"
#pragma clang attribute pop
