/*
 * Manages who has access to an open vault and which single items are on offer to others. The
 * operations look the vault up by id, and those that change something check the caller's role
 * before running their statement through vault_conn_read or vault_conn_write. Roles come from
 * caller_role, which asks the vault header first and the vault_members table second. Two gates
 * build on it: member changes need an owner or admin, while offers are refused only to read-only
 * callers. Listing members or offers has no role check of its own.
 */
#include "vault/members.hpp"
#include "vault/internals.hpp"
#include "vault/share_expiry.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "logging/log.hpp"
#include "vault/connection.hpp"
#include "vault/envelope.hpp"
#include "vault/errors.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;

namespace {

// The words are stored in vault_members and compared exactly, here and in both role checks, so a
// new spelling would no longer match rows already written.
constexpr std::array<std::string_view, 4> kRoles = {"owner", "admin", "member", "readonly"};
constexpr const char* kMembersRefusal = "only the vault's owner or an admin can manage its members";

// The access rules for the member and offer statements.
const AccessContext& access_context() {
    // Built on the first call and kept until the program ends, so the reference stays valid across
    // the co_awaits it is passed into.
    static const AccessContext context{&runtime::system_clock(), ConnectionPolicy{}};
    return context;
}

// The caller may manage the vault's members only as its owner or an admin.
asio::awaitable<Status> require_manager_role(VaultManager& manager, OpenVault& open) {
    QUORV_CO_TRY(std::optional<std::string> role, co_await caller_role(manager, open));
    // Having no role at all is refused here, whereas refuse_read_only lets it pass. A failed
    // lookup returns its error on the line above, so it does not count as permission.
    if (!role || (*role != "owner" && *role != "admin")) co_return errors::access_denied(kMembersRefusal);
    co_return ok_status();
}

// Stops just the one role, "readonly"; owner, admin, member and a caller without a role go on. If
// the role cannot be read, that error is returned and the change does not happen.
asio::awaitable<Status> refuse_read_only(VaultManager& manager, OpenVault& vault) {
    QUORV_CO_TRY(std::optional<std::string> role, co_await caller_role(manager, vault));
    if (role && *role == "readonly") co_return errors::access_denied("this vault is read-only for you");
    co_return ok_status();
}

// The vault's master key wrapped for a member's X25519 public key.
Result<WrappedDek> wrap_for_member(const crypto::Shielded& identity_secret, const crypto::Shielded& master,
                                   const std::vector<std::uint8_t>& public_key) {
    return wrap_for_peer(identity_secret,
                         std::span<const std::uint8_t, kKeySize>(public_key.data(), kKeySize), master,
                         "vault-member-dek");
}

}  // namespace

// Finds the caller's role in this vault. An empty optional means that there is no user identity or
// no member row; an error means that the lookup itself failed. Callers need to keep the two apart.
asio::awaitable<Result<std::optional<std::string>>> caller_role(VaultManager& manager, OpenVault& vault) {
    const auto& user = manager.user_uuid();
    if (!user) co_return std::optional<std::string>{};
    // The owner is known from the header, without a query and ahead of any row: if the header
    // names the caller and a row for them says "readonly", the answer is still "owner".
    if (vault.header.user_uuid == *user) co_return std::optional<std::string>("owner");
    QUORV_CO_TRY(DbRows rows, co_await vault_conn_read(vault, access_context(),
                                                       "SELECT role FROM vault_members WHERE user_uuid = ?",
                                                       params(*user)));
    if (rows.empty()) co_return std::optional<std::string>{};
    QUORV_CO_TRY(std::string role, rows[0].text(0));
    co_return std::optional<std::string>(std::move(role));
}

// For callers that have only an id. A vault that is not open gives success, so reporting it as
// missing is left to the operation that follows.
asio::awaitable<Status> refuse_read_only(VaultManager& manager, const std::string& vault_id) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return ok_status();
    co_return co_await refuse_read_only(manager, *open);
}

// Checks the role word, the unlocked manager, the open vault, its master key and the caller's role
// before anything is wrapped or written, so a refused invitation leaves the table as it was. The
// result carries the vault id and the connection details the invitee needs.
asio::awaitable<Result<MemberInvite>> invite_member(VaultManager& manager, const std::string& vault_id,
                                                    const std::string& invitee,
                                                    std::vector<std::uint8_t> public_key,
                                                    const std::string& role,
                                                    const std::string& inviter_public_key, std::int64_t now) {
    // The match is exact: "admin" is accepted, "Admin" is not.
    if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end())
        co_return make_error("Unknown role: " + role);
    const crypto::Shielded* identity_secret = manager.identity_secret();
    if (!manager.unlocked() || !identity_secret) co_return errors::locked();
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    if (!open->master_key) co_return errors::locked();
    QUORV_CO_CHECK(co_await require_manager_role(manager, *open));

    // The wrap uses the inviter's secret and the invitee's public key. The invitee can derive the
    // same shared key only from their own secret and the inviter's public key, which is why
    // inviter_public_key is stored in the row.
    QUORV_CO_TRY(WrappedDek wrapped, wrap_for_member(*identity_secret, *open->master_key, public_key));
    // OR REPLACE drops an existing row that clashes on a unique key and writes the new one, so
    // such a member gets the new role, wrapped key and added_at together.
    QUORV_CO_TRY(
        std::uint64_t written,
        co_await vault_conn_write(
            *open, access_context(),
            "INSERT OR REPLACE INTO vault_members (user_uuid, public_key, wrapped_master_dek, role, "
            "added_at, inviter_public_key) VALUES (?, ?, ?, ?, ?, ?)",
            params(invitee, Blob(public_key), wrapped_dek_json(wrapped), role, now, inviter_public_key)));
    (void)written;
    QLOG_INFO(detail::kTarget, "Invited {} to vault {} with role {}", invitee, vault_id, role);
    // A vault without cloud details yields empty strings for the url and token, not an error.
    co_return MemberInvite{vault_id, open->sync_url.value_or(""), open->sync_token.value_or("")};
}

// Needs an owner or admin. The number of deleted rows is ignored, so removing somebody who is not
// a member also succeeds.
asio::awaitable<Status> remove_member(VaultManager& manager, const std::string& vault_id,
                                      const std::string& user_uuid) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    QUORV_CO_CHECK(co_await require_manager_role(manager, *open));
    QUORV_CO_TRY(
        std::uint64_t removed,
        co_await vault_conn_write(*open, access_context(), "DELETE FROM vault_members WHERE user_uuid = ?",
                                  params(user_uuid)));
    (void)removed;
    co_return ok_status();
}

// Reads columns by their position in the SELECT. One value of the wrong type fails the whole call,
// so the caller does not get a list with members silently left out.
asio::awaitable<Result<std::vector<MemberRow>>> list_members(VaultManager& manager,
                                                             const std::string& vault_id) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    QUORV_CO_TRY(DbRows rows,
                 co_await vault_conn_read(*open, access_context(),
                                          "SELECT user_uuid, public_key, role, added_at FROM vault_members"));
    std::vector<MemberRow> members;
    for (const DbRow& row : rows) {
        MemberRow member;
        QUORV_CO_TRY(Blob key, row.blob(1));
        QUORV_CO_TRY(member.user_uuid, row.text(0));
        QUORV_CO_TRY(member.role, row.text(2));
        QUORV_CO_TRY(member.added_at, row.int64(3));
        member.public_key.assign(key.begin(), key.end());
        members.push_back(std::move(member));
    }
    co_return members;
}

// Puts the read-only check in front of share_secret, which does the actual work. The vault has to
// be open already, because the role is looked up in it.
asio::awaitable<Result<ItemOffer>> offer_item(VaultManager& manager, const std::string& vault_id,
                                              const std::string& secret_id, const std::string& recipient,
                                              std::vector<std::uint8_t> public_key,
                                              std::optional<std::uint64_t> expires_in_hours,
                                              std::int64_t now) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    QUORV_CO_CHECK(co_await refuse_read_only(manager, *open));
    co_return co_await share_secret(manager, vault_id, secret_id, recipient, std::move(public_key),
                                    expires_in_hours, now);
}

asio::awaitable<Result<std::vector<OfferRow>>> list_offers(VaultManager& manager,
                                                           const std::string& vault_id) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    QUORV_CO_TRY(DbRows rows,
                 co_await vault_conn_read(
                     *open, access_context(),
                     "SELECT id, secret_id, recipient_uuid, expires_at, created_at FROM shared_items"));
    std::vector<OfferRow> offers;
    for (const DbRow& row : rows) {
        OfferRow offer;
        QUORV_CO_TRY(offer.id, row.text(0));
        QUORV_CO_TRY(offer.secret_id, row.text(1));
        QUORV_CO_TRY(offer.recipient_uuid, row.text(2));
        // std::monostate stands for SQL NULL, an offer stored without an expiry. Reading it as a
        // number is skipped, so expires_at keeps its initial value. Index 3 is the fourth of the
        // five selected columns.
        if (!std::holds_alternative<std::monostate>(row.values().at(3))) {
            QUORV_CO_TRY(offer.expires_at, row.int64(3));
        }
        QUORV_CO_TRY(offer.created_at, row.int64(4));
        offers.push_back(std::move(offer));
    }
    co_return offers;
}

// Uses the lighter gate: a plain "member" may withdraw an offer, though not manage members.
// Revoking an id that is already gone deletes nothing and still reports success.
asio::awaitable<Status> revoke_offer(VaultManager& manager, const std::string& vault_id,
                                     const std::string& share_id) {
    OpenVault* open = VaultInternals::open_vault(manager, vault_id);
    if (!open) co_return errors::vault_not_found(vault_id);
    QUORV_CO_CHECK(co_await refuse_read_only(manager, *open));
    QUORV_CO_TRY(std::uint64_t removed,
                 co_await vault_conn_write(*open, access_context(), "DELETE FROM shared_items WHERE id = ?",
                                           params(share_id)));
    (void)removed;
    co_return ok_status();
}

}  // namespace quorv::vault
