// The failures of the local terminals, each kind with the sentence the front end shows.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::pty {

enum class PtyErrorKind { SpawnFailed, NotFound, ResizeFailed, WriteFailed, ReadFailed };

// The kind's sentence with `text` in place of its braces, as an Error whose kind says which.
Error pty_error(PtyErrorKind kind, std::string_view text);

// The error kind of a failure made by pty_error(); none for any other failure.
bool is_pty_error(const Error& error, PtyErrorKind kind);

// The registry lock's refusal once a holder failed inside it.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kLockFailed = "Failed to lock PTY manager: ";

}  // namespace quorv::pty
