// The confirmation of a saved connection's route. A connection that goes through a saved SSH
// session and takes its password from a password manager may use that entry only for the route
// the user confirmed: saving checks that the editor showed the session as it is now and signs an
// approval bound to the session's route context; connecting by id verifies that approval against
// the session as it is then. Every other connection carries no approval and none of this applies.
// Also the schema rule the row-edit and import commands share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.hpp"
#include "db/connection.hpp"
#include "sessions/records.hpp"

namespace quorv::db {

inline constexpr std::string_view kRouteUnconfirmed =
    "DB_ROUTE_UNCONFIRMED: The session this connection goes through is not what the editor showed; check "
    "where it goes and try again.";
inline constexpr std::string_view kRouteChanged =
    "DB_ROUTE_CHANGED: The session this connection goes through has changed since you saved it. Open the "
    "connection in the database editor and save it again to confirm.";

// Whether the route checks apply: a session route and a password-manager reference.
bool needs_route_confirmation(const DbConnection& connection) noexcept;

// "'<name>' is not an SSH session, so nothing can go through it. Choose an SSH session to go
// through." for a session of another kind; nothing for an SSH session.
std::optional<std::string> not_ssh_session_error(const sessions::SessionConfig& session);

// "db:" + connection id + TAB + provider + TAB + entry id: the one entry an approval allows.
std::string route_slot_key(std::string_view connection_id, const sessions::SecretRef& ref);

// The DB_ROUTE_UNCONFIRMED text when the connection's `routeContext` is absent or is not, byte for
// byte, the session's route context now.
std::optional<std::string> route_unconfirmed_error(const DbConnection& connection,
                                                   const sessions::SessionConfig& session);

// The DB_ROUTE_CHANGED text unless the connection's stored approval verifies, under this key and
// signer and the session's route context now, for the connection's slot. No approval, key or
// signer fails too.
std::optional<std::string> route_changed_error(const crypto::SecretBytes* key,
                                               const std::optional<std::string>& signer,
                                               const DbConnection& connection, const sessions::SecretRef& ref,
                                               const sessions::SessionConfig& session);

// The approval of the connection's slot over the session's route context now.
std::string sign_db_route_approval(const crypto::SecretBytes& key, std::string_view signer,
                                   std::string_view connection_id, const sessions::SecretRef& ref,
                                   const sessions::SessionConfig& session);

// MySQL and MariaDB: the schema, or the fallback (the command's database) when none is given;
// SQLite: never one; the others: the schema as given.
std::optional<std::string> effective_schema(Engine engine, const std::optional<std::string>& schema,
                                            std::string_view fallback);

}  // namespace quorv::db
