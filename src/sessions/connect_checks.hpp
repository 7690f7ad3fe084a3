// What a connection takes from a saved session before it may use a password-manager entry: the
// session loaded under the vault lock with the trust of its references evaluated, and, for the
// remote-desktop paths, the proof that the request goes exactly where the saved session does and
// that its "password" reference is approved. Callers must not hold the vault lock: these take it
// themselves (it is not re-entrant) and release it on every path.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "identity/device_unlock.hpp"
#include "sessions/records.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kRefNeedsSavedSession =
    "A password manager entry is used only for a saved session; this connection names none";

// A saved session and the saved SSH session it goes through (a vnc session with a via session that
// could be read), both with their references' trust evaluated.
struct LoadedSession {
    SessionConfig session;
    std::optional<SessionConfig> via;
};

// The connection details a remote-desktop command hands over for the comparison.
struct SessionMatchRequest {
    std::shared_ptr<identity::VaultLock> vault;
    // The saved session the connection names; absent or empty: none.
    std::optional<std::string> session_id;
    SessionKind kind = SessionKind::rdp;
    std::string host;
    std::uint16_t port = 0;
    // Compared only when present (an empty one included); VNC requests carry none.
    std::optional<std::string> username;
    // Whether the via session id is compared, and the id the front end sent (absent and empty
    // both mean none). VNC requests turn it on, RDP requests leave it off.
    bool check_via = false;
    std::optional<std::string> via_session_id;
};

// "Vault is locked", "Session not found: {id}" or the reading failure of the record.
boost::asio::awaitable<Result<LoadedSession>> load_session_for_connect(
    std::shared_ptr<identity::VaultLock> vault, std::string session_id);

// The same load, keeping only the session.
boost::asio::awaitable<Result<SessionConfig>> load_saved_session(std::shared_ptr<identity::VaultLock> vault,
                                                                 std::string session_id);

// Loads the named session, compares kind, host, port, user name (when given) and via session id
// (when checked) byte for byte, then requires the "password" slot to be approved. A session whose
// "password" slot holds no reference passes; the caller then reports the missing entry itself.
boost::asio::awaitable<Result<LoadedSession>> check_connection_matches_session(SessionMatchRequest request);

}  // namespace quorv::sessions
