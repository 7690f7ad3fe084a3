// The updater's feed sources (src/update/updater.cpp and update_check.cpp) as the fuzz build
// compiles them: the running version the CMake build gives the update library is not known here,
// so a fixed one stands in (the target names the running version it reads the feed as).
#ifndef QUORV_VERSION
#define QUORV_VERSION "0.0.0"
#endif
#include "update/update_check.cpp"
#include "update/updater.cpp"
