// A passphrase the user typed in answer to a password manager's question, checked and sealed
// at once, so that no plain copy outlives the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "crypto/shield.hpp"

namespace quorv::prompts {

inline constexpr std::size_t kEnteredPassphraseMax = 1024;

struct EnteredPassphrase {
    crypto::Shielded value;
    // 1 for the first passphrase accepted in this process, then one more for each.
    std::uint64_t serial = 0;
};

// Refuses an empty passphrase ("Enter the passphrase."), one over 1024 bytes and one holding a
// NUL character; otherwise seals it and numbers it. The call takes the text over: in every
// outcome the whole of its buffer (the spare capacity too) is zeroed and the text left empty.
Result<EnteredPassphrase> protect_entered_passphrase(std::string& typed);

}  // namespace quorv::prompts
