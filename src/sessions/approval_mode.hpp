// Approving password-manager references: the approval's log line and the readers of the two
// optional modes (the assistant's approval mode and the passphrase mode).
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quorv::sessions {

// "Approved {count} password manager entries for session {id}" at information level.
void log_refs_approved(std::uint64_t count, const std::string& session_id);

// ---- optional enumerations ---------------------------------------------------------------------

enum class Mode { ask, auto_safe, automatic, dangerous };
enum class PassphraseMode { ask, stored };

// null: absent; a string or a one-member object with a null value naming a value; anything else
// fails with the reader's sentence.
Result<std::optional<Mode>> read_optional_mode(const boost::json::value& value);
Result<std::optional<PassphraseMode>> read_optional_passphrase_mode(const boost::json::value& value);

}  // namespace quorv::sessions
