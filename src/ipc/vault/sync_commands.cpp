// The personal sync switch and the manual sync check of a vault. The command layer holds the vault
// lock around each body, network work included.
#include <fmt/format.h>

#include "ipc/vault/commands.hpp"
#include "ipc/vault/support.hpp"
#include "logging/log.hpp"
#include "vault/personal_sync.hpp"
#include "vault/refresh.hpp"

namespace quorv::ipc::vault_cmd {

using namespace vault_support;

// A personal sync copy that did not finish is tried again first; its failure is the answer.
Task<void> vault_sync(VaultState& vault, VaultIdArgs& args) {
    if (vault::personal_sync_pending(vault.manager) && vault.manager.unlocked()) {
        QUORV_CO_CHECK(co_await vault::finish_pending_personal_sync(vault.manager));
        if (vault.identity.unlocked()) co_await vault.identity.reopen_user_vaults();
    }
    co_return vault::sync_vault(vault.manager, args.vault_id);
}

// Switching on (both values) closes every open vault while the internal ones move to the cloud;
// the user's recorded vaults are opened again afterwards, whatever the outcome, so switching does
// not leave them closed until the next unlock.
// A switch-on whose copy kept some local records out of the cloud vault (it already held other
// versions of them) answers which, by name; they stay in this device's local vaults.
Task<std::optional<PersonalSyncNotice>> vault_set_personal_sync(VaultState& vault, PersonalSyncArgs& args) {
    QLOG_INFO(kVaultTarget, "vault_set_personal_sync")
        .field("sync_url", args.sync_url ? *args.sync_url : std::string("null"));
    const bool switching_on = args.sync_url && args.sync_token;
    Result<std::vector<vault::HeldBackRecord>> done = co_await vault::migrate_to_personal_sync(
        vault.manager, std::move(args.sync_url), std::move(args.sync_token));
    if (switching_on && vault.identity.unlocked()) co_await vault.identity.reopen_user_vaults();
    if (!done) co_return std::move(done).error();
    if (done->empty()) co_return std::optional<PersonalSyncNotice>();
    PersonalSyncNotice notice;
    notice.message = fmt::format(
        "Personal sync is on. {} {} from this device {} not uploaded: the cloud vault already holds "
        "another version (saved there earlier or by another device), and that version is the one in "
        "use now. This device's own versions stay unchanged in its local vaults (switching cloud sync "
        "off shows them again).",
        done->size(), done->size() == 1 ? "record" : "records", done->size() == 1 ? "was" : "were");
    for (vault::HeldBackRecord& record : *done)
        notice.notUploaded.push_back(NotUploadedRecord{std::move(record.name), std::move(record.kind)});
    co_return std::optional<PersonalSyncNotice>(std::move(notice));
}

}  // namespace quorv::ipc::vault_cmd
