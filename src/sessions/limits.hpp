// The lengths a session or folder entered by the user may have (see vault/limits.hpp): names,
// hosts, user names and the ids that point at other records. Checked when a session or folder is
// created or changed, never when one is read or synced.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "sessions/records.hpp"

namespace quorv::sessions {

// Nothing, or the first field that is too long: "Session name is too long: at most 256
// characters", "Host is too long: ...", "User name is too long: ...", "Folder id is too long: ...", or a
// RemoteApp program the protocol cannot carry ("RAIL client request: the program is longer than 260
// characters", the same sentences rdp_connect answers).
Status check_session_lengths(const SessionConfig& session);
Status check_folder_lengths(const std::string& name, const std::optional<std::string>& parent_id,
                            const std::optional<std::string>& vault_id);

}  // namespace quorv::sessions
