/*
 * Sets up libsodium once through a function-local static, so that concurrent first callers wait
 * for the same result, and aborts the process on failure.
 */
#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace quorv::crypto::detail {

void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) fatal("libsodium could not be initialised");
        return true;
    }();
    (void)ready;
}

void fatal(const char* message) {
    std::fprintf(stderr, "quorv: fatal internal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorv::crypto::detail
