// Masking credentials in terminal output before it is handed to an agent: private-key blocks,
// web tokens, service API keys, NAME=value lines of secret-looking names, password options,
// passwords in URLs and Authorization headers. Each secret becomes "«redacted by Quorv»" and is
// counted once. The stored scrollback is never changed; the write gate uses the same table to
// refuse commands that would type a secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::mcp {

inline constexpr std::string_view kRedactionText = "\u00abredacted by Quorv\u00bb";

struct RedactionResult {
    std::string text;
    std::size_t count = 0;
};

RedactionResult redact_secrets(std::string_view text);

// Whether any redaction pattern matches anywhere in `text`.
bool holds_secret(std::string_view text);

}  // namespace quorv::mcp
