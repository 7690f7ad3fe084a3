// The Passbolt client's error output turned into one sentence, and whether it says that the
// private key was not unlocked.
#pragma once

#include <string>
#include <string_view>

namespace quorv::pwmanager {

// Escape sequences and control characters removed (line feeds kept).
std::string strip_terminal_controls(std::string_view text);
// At most 300 characters, then "…".
std::string shorten_detail(std::string_view text);

struct CliErrorText {
    bool key_unlock_failed = false;
    std::string message;  // "Passbolt: …"
};

// The sentence for the client's standard error (bytes, any encoding).
CliErrorText passbolt_error_text(std::string_view stderr_bytes);

}  // namespace quorv::pwmanager
