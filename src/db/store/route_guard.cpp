/*
 * Ties a password-manager entry to the route the user confirmed for it. On saving,
 * route_unconfirmed_error compares the route context the connection carries with the session's
 * present one, and sign_db_route_approval makes the approval. On connecting, route_changed_error
 * recomputes the same context and slot and looks for them in the stored approval. The error
 * functions return nothing when the check passes.
 */
#include "db/store/route_guard.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "sessions/approvals.hpp"
#include "sessions/route_context.hpp"

namespace quorv::db {

namespace {

// Database routes are signed as approvals of a password-manager entry (kind 2), with a slot text
// that only a database connection's check asks for.
constexpr sessions::ApprovalKind kRouteApprovalKind = sessions::ApprovalKind::secret_ref;
static_assert(static_cast<int>(kRouteApprovalKind) == 2);

}  // namespace

bool needs_route_confirmation(const DbConnection& connection) noexcept {
    return std::holds_alternative<sessions::Route::Session>(connection.route.value) &&
           connection.passwordRef.has_value();
}

std::optional<std::string> not_ssh_session_error(const sessions::SessionConfig& session) {
    if (session.kind == sessions::SessionKind::ssh) return std::nullopt;
    return fmt::format(
        "'{}' is not an SSH session, so nothing can go through it. Choose an SSH session to go through.",
        session.name);
}

std::string route_slot_key(std::string_view connection_id, const sessions::SecretRef& ref) {
    // Both ids are part of the text, so an approval stops matching when the connection is pointed
    // at another entry or when it is copied to another connection.
    return fmt::format("db:{}\t{}\t{}", connection_id, ref.provider, ref.entry_id);
}

std::optional<std::string> route_unconfirmed_error(const DbConnection& connection,
                                                   const sessions::SessionConfig& session) {
    // An absent context fails as a different one does. save_db_connection clears this field in the
    // cached copy, so the test suits the connection being saved, not a cached one.
    if (connection.routeContext && *connection.routeContext == sessions::session_route_context(session))
        return std::nullopt;
    return std::string(kRouteUnconfirmed);
}

std::optional<std::string> route_changed_error(const crypto::SecretBytes* key,
                                               const std::optional<std::string>& signer,
                                               const DbConnection& connection, const sessions::SecretRef& ref,
                                               const sessions::SessionConfig& session) {
    // A missing part or a key that is not 32 bytes long falls through to the refusal, without an
    // attempt to verify.
    if (key != nullptr && key->size() == 32 && signer && connection.routeApproval) {
        const std::string slot = route_slot_key(connection.id, ref);
        const std::vector<std::string> allowed =
            sessions::verified_texts({*connection.routeApproval}, *signer, *key, kRouteApprovalKind,
                                     sessions::session_route_context(session));
        // A valid signature is not enough; the text it covers must be exactly this connection's
        // slot.
        if (std::find(allowed.begin(), allowed.end(), slot) != allowed.end()) return std::nullopt;
    }
    return std::string(kRouteChanged);
}

std::string sign_db_route_approval(const crypto::SecretBytes& key, std::string_view signer,
                                   std::string_view connection_id, const sessions::SecretRef& ref,
                                   const sessions::SessionConfig& session) {
    // Kind, context and slot must be built exactly as route_changed_error builds them, or new
    // approvals will not verify.
    return sessions::make_approval(key, signer, kRouteApprovalKind, sessions::session_route_context(session),
                                   route_slot_key(connection_id, ref));
}

std::optional<std::string> effective_schema(Engine engine, const std::optional<std::string>& schema,
                                            std::string_view fallback) {
    // The fallback replaces an absent schema only; one that is present but empty is returned as it
    // is.
    if (is_mysql_family(engine)) return schema ? *schema : std::string(fallback);
    if (engine == Engine::sqlite) return std::nullopt;
    return schema;
}

}  // namespace quorv::db
