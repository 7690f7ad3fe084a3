// Internal to the crypto module: libsodium must be initialised once before its first use.
#pragma once

namespace quorv::crypto::detail {

// Initialises libsodium on first call (thread-safe); later calls return at once.
void ensure_sodium();

// Ends the process with a short message for a broken invariant (never for bad input).
[[noreturn]] void fatal(const char* message);

}  // namespace quorv::crypto::detail
