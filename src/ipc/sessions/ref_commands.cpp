// The commands around a saved session's password-manager references (the question of which ones
// wait for the user's approval, and the approval itself) and the sharing of a saved session.
#include <fmt/format.h>

#include <boost/json/serialize.hpp>

#include "crypto/encoding.hpp"
#include "ipc/sessions/commands.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/ref_approvals.hpp"
#include "sessions/ref_slots.hpp"
#include "vault/share_secret.hpp"

namespace quorv::ipc::session_cmd {

namespace {

constexpr std::size_t kPublicKeySize = 32;

Result<std::vector<std::uint8_t>> recipient_key(std::string_view text) {
    auto decoded = crypto::base64_decode(text);
    if (!decoded)
        return make_error(Errc::invalid_argument, "Invalid public key base64: " + decoded.message());
    if (decoded->size() != kPublicKeySize)
        return make_error(Errc::invalid_argument,
                          fmt::format("Invalid public key length: expected 32, got {}", decoded->size()));
    return std::move(*decoded);
}

}  // namespace

Task<dispatch::JsonOf<std::optional<sessions::UntrustedRefs>>> session_untrusted_secret_refs(
    state::AppState& state, SessionIdArgs& args) {
    QUORV_CO_TRY(sessions::LoadedSession loaded,
                 co_await sessions::load_session_for_connect(state.vault_lock, std::move(args.sessionId)));
    const sessions::SessionConfig* via = loaded.via ? &*loaded.via : nullptr;
    QUORV_CO_TRY(
        std::optional<sessions::UntrustedRefs> refs,
        sessions::untrusted_secret_refs(loaded.session, via, sessions::active_ref_slots(loaded.session)));
    std::string json =
        refs ? boost::json::serialize(sessions::untrusted_refs_json(*refs)) : std::string("null");
    co_return dispatch::JsonOf<std::optional<sessions::UntrustedRefs>>{std::move(json)};
}

Task<dispatch::JsonOf<sessions::SessionConfig>> session_approve_secret_refs(VaultState& vault,
                                                                            ApproveRefsArgs& args) {
    QUORV_CO_TRY(sessions::SessionConfig session,
                 co_await sessions::store_ref_approvals(vault.manager, std::move(args.sessionId),
                                                        std::move(args.context), std::move(args.refs)));
    co_return dispatch::JsonOf<sessions::SessionConfig>{sessions::session_json(session)};
}

// The session is shared from the vault that holds it: `__sessions__` (with personal sync, the
// unified vault under its mapped record id), else the user vault it was saved in.
Task<vault_cmd::ShareRecord> session_share(VaultState& vault, ShareSessionArgs& args) {
    vault::VaultManager& manager = vault.manager;
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(sessions::kVaultLocked));
    const std::optional<std::string> sessions_vault =
        sessions::internal_vault_id(manager, sessions::kSessionsVault);
    if (!sessions_vault) co_return make_error(Errc::not_found, "Sessions vault not found");
    QUORV_CO_TRY(std::vector<std::uint8_t> key, recipient_key(args.recipient_public_key));
    const std::optional<std::string> holder = co_await sessions::locate_session(manager, args.session_id);
    if (!holder) co_return make_error(Errc::not_found, "Session not found: " + args.session_id);
    const std::string& vault_id = *holder;
    std::string record_id =
        sessions::record_id_in(manager, sessions::kSessionsVault, vault_id, args.session_id);
    QUORV_CO_TRY(
        vault::ItemOffer offer,
        co_await vault::share_secret(manager, vault_id, std::move(record_id), std::move(args.recipient_uuid),
                                     std::move(key), args.expires_in_hours, vault.identity.now_seconds()));
    // The answer names the session as the caller did, whatever id its record has in that vault.
    co_return vault_cmd::ShareRecord{std::move(offer.share_id), std::move(args.session_id),
                                     std::move(offer.recipient_uuid), std::move(offer.sync_url),
                                     offer.expires_at};
}

}  // namespace quorv::ipc::session_cmd
